#include "crypto/metadata_key.h"

#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>

#include "crypto/hex_text.h"

namespace morvane {
namespace {

constexpr size_t kEd25519KeySize = 32;

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using UniqueBio = std::unique_ptr<BIO, BioFree>;
using UniquePkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using UniqueMdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

Error unusable(std::string_view why) {
    return make_error("Unusable publisher key: " + std::string(why));
}

const unsigned char* bytes_of(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

std::string der_of(EVP_PKEY* key) {
    unsigned char* der = nullptr;
    const int size = i2d_PUBKEY(key, &der);
    if (size <= 0) return {};
    std::string text(reinterpret_cast<const char*>(der), static_cast<size_t>(size));
    OPENSSL_free(der);
    return text;
}

UniquePkey key_from_der(std::string_view der) {
    const unsigned char* start = bytes_of(der);
    return UniquePkey(d2i_PUBKEY(nullptr, &start, static_cast<long>(der.size())));
}

Result<UniquePkey> read_ed25519(std::string_view public_hex) {
    auto raw = hex_bytes(public_hex);
    if (!raw) return unusable("not hexadecimal");
    if (raw->size() != kEd25519KeySize) return unusable("not 32 bytes");
    UniquePkey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes_of(*raw), raw->size()));
    if (!key) return unusable("not an Ed25519 key");
    return key;
}

Result<UniquePkey> read_pem(std::string_view pem) {
    UniqueBio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio) return unusable("out of memory");
    UniquePkey key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    if (!key) return unusable("not a PEM public key");
    return key;
}

bool is_p256(EVP_PKEY* key) {
    char group[64] = {};
    size_t size = 0;
    return EVP_PKEY_get_id(key) == EVP_PKEY_EC &&
           EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &size) == 1 &&
           std::string_view(group, size) == "prime256v1";
}

// RSA keys under 2048 bits are refused: a signature check is only as strong as its key.
bool is_usable_rsa(EVP_PKEY* key) {
    return EVP_PKEY_get_id(key) == EVP_PKEY_RSA && EVP_PKEY_get_bits(key) >= 2048;
}

}  // namespace

bool MetadataKey::supports(std::string_view keytype, std::string_view scheme) {
    return (keytype == "ed25519" && scheme == "ed25519") ||
           ((keytype == "ecdsa" || keytype == "ecdsa-sha2-nistp256") && scheme == "ecdsa-sha2-nistp256") ||
           (keytype == "rsa" && scheme == "rsassa-pss-sha256");
}

Result<MetadataKey> MetadataKey::read(std::string_view keytype, std::string_view scheme,
                                      std::string_view public_text) {
    Scheme kind;
    UniquePkey key;
    if (keytype == "ed25519" && scheme == "ed25519") {
        kind = Scheme::Ed25519;
        key = MORVANE_TRY(read_ed25519(public_text));
    } else if ((keytype == "ecdsa" || keytype == "ecdsa-sha2-nistp256") && scheme == "ecdsa-sha2-nistp256") {
        kind = Scheme::EcdsaP256Sha256;
        key = MORVANE_TRY(read_pem(public_text));
        if (!is_p256(key.get())) return unusable("not a P-256 key");
    } else if (keytype == "rsa" && scheme == "rsassa-pss-sha256") {
        kind = Scheme::RsaPssSha256;
        key = MORVANE_TRY(read_pem(public_text));
        if (!is_usable_rsa(key.get())) return unusable("not an RSA key of 2048 bits or more");
    } else {
        return unusable("the scheme " + std::string(keytype) + "/" + std::string(scheme) +
                        " is not supported");
    }
    std::string der = der_of(key.get());
    if (der.empty()) return unusable("the key cannot be encoded");
    return MetadataKey(kind, std::move(der));
}

bool MetadataKey::verify(std::string_view message, std::string_view signature) const {
    UniquePkey key = key_from_der(m_der);
    UniqueMdCtx context(EVP_MD_CTX_new());
    if (!key || !context || signature.empty()) return false;
    // Ed25519 hashes the message itself; the other two sign its SHA-256.
    const EVP_MD* digest = m_scheme == Scheme::Ed25519 ? nullptr : EVP_sha256();
    EVP_PKEY_CTX* settings = nullptr;  // owned by the digest context
    if (EVP_DigestVerifyInit(context.get(), &settings, digest, nullptr, key.get()) != 1) return false;
    // Signers choose the salt's length (commonly the digest's, or the most the key
    // allows); the padding itself says which, so any is taken.
    if (m_scheme == Scheme::RsaPssSha256 &&
        (EVP_PKEY_CTX_set_rsa_padding(settings, RSA_PKCS1_PSS_PADDING) != 1 ||
         EVP_PKEY_CTX_set_rsa_mgf1_md(settings, EVP_sha256()) != 1 ||
         EVP_PKEY_CTX_set_rsa_pss_saltlen(settings, RSA_PSS_SALTLEN_AUTO) != 1))
        return false;
    return EVP_DigestVerify(context.get(), bytes_of(signature), signature.size(), bytes_of(message),
                            message.size()) == 1;
}

}  // namespace morvane
