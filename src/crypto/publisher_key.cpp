#include "crypto/publisher_key.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

#include "crypto/openssl_handles.h"
#include "crypto/sha256.h"

namespace morvane {
namespace {

constexpr size_t kEd25519KeySize = 32;
constexpr size_t kEd25519SignatureSize = 64;

Error unusable(std::string_view why) {
    return make_error("Unusable publisher key: " + std::string(why));
}

Error unusable_signing_key(std::string_view why) {
    return make_error("Unusable signing key: " + std::string(why));
}

UniqueBio memory_reader(std::string_view text) {
    return UniqueBio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

// Whatever PEM_write_bio_* wrote into a memory BIO.
std::string written_text(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return size > 0 ? std::string(data, static_cast<size_t>(size)) : std::string();
}

std::string public_pem_of(EVP_PKEY* key) {
    UniqueBio bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PUBKEY(bio.get(), key) != 1) return {};
    return written_text(bio.get());
}

std::string private_pem_of(EVP_PKEY* key) {
    UniqueBio bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return {};
    return written_text(bio.get());
}

std::string key_id_of(EVP_PKEY* key) {
    unsigned char* der = nullptr;
    const int der_size = i2d_PUBKEY(key, &der);
    if (der_size <= 0) return {};
    std::string key_id = sha256_hex(std::string_view(reinterpret_cast<const char*>(der), der_size));
    OPENSSL_free(der);
    return key_id;
}

// The key's raw bytes, public or private as `get` reads them; empty when they cannot be read.
using RawKeyReader = int (*)(const EVP_PKEY*, unsigned char*, size_t*);
std::string raw_key(const EVP_PKEY* key, RawKeyReader get) {
    std::string raw(kEd25519KeySize, '\0');
    size_t raw_size = raw.size();
    if (get(key, reinterpret_cast<unsigned char*>(raw.data()), &raw_size) != 1 || raw_size != kEd25519KeySize)
        return {};
    return raw;
}

}  // namespace

Result<PublisherKey> PublisherKey::parse(std::string_view pem) {
    UniqueBio bio = memory_reader(pem);
    if (!bio) return unusable("out of memory");
    UniquePkey key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    if (!key) return unusable("not a PEM public key");
    if (EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) return unusable("not an Ed25519 key");
    std::string raw = raw_key(key.get(), EVP_PKEY_get_raw_public_key);
    if (raw.empty()) return unusable("the key's bytes cannot be read");
    std::string key_id = key_id_of(key.get());
    if (key_id.empty()) return unusable("the key cannot be encoded");
    return PublisherKey(std::move(raw), std::move(key_id));
}

Result<PublisherKey> PublisherKey::from_raw(std::string_view raw) {
    if (raw.size() != kEd25519KeySize) return unusable("not 32 bytes");
    UniquePkey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes_of(raw), raw.size()));
    if (!key) return unusable("not an Ed25519 key");
    std::string key_id = key_id_of(key.get());
    if (key_id.empty()) return unusable("the key cannot be encoded");
    return PublisherKey(std::string(raw), std::move(key_id));
}

bool PublisherKey::verify(std::string_view message, std::string_view signature) const {
    if (signature.size() != kEd25519SignatureSize) return false;
    UniquePkey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes_of(m_raw), m_raw.size()));
    UniqueMdCtx context(EVP_MD_CTX_new());
    if (!key || !context) return false;
    if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    return EVP_DigestVerify(context.get(), bytes_of(signature), signature.size(), bytes_of(message),
                            message.size()) == 1;
}

Result<PublisherSigningKey> PublisherSigningKey::generate() {
    UniquePkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    if (!key) return unusable_signing_key("no Ed25519 key could be made");
    return parse(private_pem_of(key.get()));
}

Result<PublisherSigningKey> PublisherSigningKey::parse(std::string_view pem) {
    UniqueBio bio = memory_reader(pem);
    if (!bio) return unusable_signing_key("out of memory");
    UniquePkey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    if (!key) return unusable_signing_key("not a PEM private key");
    if (EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) return unusable_signing_key("not an Ed25519 key");
    std::string raw = raw_key(key.get(), EVP_PKEY_get_raw_private_key);
    std::string public_raw = raw_key(key.get(), EVP_PKEY_get_raw_public_key);
    if (raw.empty() || public_raw.empty()) return unusable_signing_key("the key's bytes cannot be read");
    std::string private_pem = private_pem_of(key.get());
    std::string public_pem = public_pem_of(key.get());
    std::string key_id = key_id_of(key.get());
    if (private_pem.empty() || public_pem.empty() || key_id.empty())
        return unusable_signing_key("the key cannot be encoded");
    return PublisherSigningKey(std::move(raw), std::move(public_raw), std::move(private_pem),
                               std::move(public_pem), std::move(key_id));
}

Result<std::string> PublisherSigningKey::sign(std::string_view message) const {
    UniquePkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, bytes_of(m_raw), m_raw.size()));
    UniqueMdCtx context(EVP_MD_CTX_new());
    std::string signature(kEd25519SignatureSize, '\0');
    size_t size = signature.size();
    if (!key || !context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                       bytes_of(message), message.size()) != 1)
        return make_error("cannot sign with the key " + m_key_id);
    signature.resize(size);
    return signature;
}

}  // namespace morvane
