#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>

#include "crypto/key_verifiers.h"
#include "crypto/openssl_handles.h"

namespace morvane {
namespace {

bool is_p256(EVP_PKEY* key) {
    char group[64] = {};
    size_t size = 0;
    return EVP_PKEY_get_id(key) == EVP_PKEY_EC &&
           EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &size) == 1 &&
           std::string_view(group, size) == "prime256v1";
}

bool is_usable_rsa(EVP_PKEY* key) {
    return EVP_PKEY_get_id(key) == EVP_PKEY_RSA && EVP_PKEY_get_bits(key) >= 2048;
}

}  // namespace

Result<std::string> system_key_der(KeyScheme scheme, std::string_view pem) {
    UniqueBio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio) return make_error("out of memory");
    UniquePkey key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    if (!key) return make_error("not a PEM public key");
    if (scheme == KeyScheme::EcdsaP256Sha256 && !is_p256(key.get())) return make_error("not a P-256 key");
    if (scheme == KeyScheme::RsaPssSha256 && !is_usable_rsa(key.get()))
        return make_error("not an RSA key of 2048 bits or more");
    unsigned char* der = nullptr;
    const int size = i2d_PUBKEY(key.get(), &der);
    if (size <= 0) return make_error("the key cannot be encoded");
    std::string text(reinterpret_cast<const char*>(der), static_cast<size_t>(size));
    OPENSSL_free(der);
    return text;
}

bool system_verify(KeyScheme scheme, std::string_view der, std::string_view message,
                   std::string_view signature) {
    const unsigned char* start = bytes_of(der);
    UniquePkey key(d2i_PUBKEY(nullptr, &start, static_cast<long>(der.size())));
    UniqueMdCtx context(EVP_MD_CTX_new());
    if (!key || !context) return false;
    EVP_PKEY_CTX* settings = nullptr;  // owned by the digest context
    if (EVP_DigestVerifyInit(context.get(), &settings, EVP_sha256(), nullptr, key.get()) != 1) return false;
    // Signers choose the salt's length (commonly the digest's, or the most the key
    // allows); the padding itself tells, so any is taken.
    if (scheme == KeyScheme::RsaPssSha256 &&
        (EVP_PKEY_CTX_set_rsa_padding(settings, RSA_PKCS1_PSS_PADDING) != 1 ||
         EVP_PKEY_CTX_set_rsa_mgf1_md(settings, EVP_sha256()) != 1 ||
         EVP_PKEY_CTX_set_rsa_pss_saltlen(settings, RSA_PSS_SALTLEN_AUTO) != 1))
        return false;
    return EVP_DigestVerify(context.get(), bytes_of(signature), signature.size(), bytes_of(message),
                            message.size()) == 1;
}

}  // namespace morvane
