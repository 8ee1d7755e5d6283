// Ed25519 through OpenSSL on every system: BCrypt has no Ed25519, and the publisher
// key (publisher_key.cpp) has always been OpenSSL's there too.
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

#include "crypto/hex_text.h"
#include "crypto/key_verifiers.h"
#include "crypto/openssl_handles.h"

namespace morvane {
namespace {

constexpr size_t kEd25519KeySize = 32;
constexpr size_t kEd25519SignatureSize = 64;

}  // namespace

Result<std::string> ed25519_key_der(std::string_view public_hex) {
    auto raw = hex_bytes(public_hex);
    if (!raw) return make_error("not hexadecimal");
    if (raw->size() != kEd25519KeySize) return make_error("not 32 bytes");
    UniquePkey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes_of(*raw), raw->size()));
    if (!key) return make_error("not an Ed25519 key");
    unsigned char* der = nullptr;
    const int size = i2d_PUBKEY(key.get(), &der);
    if (size <= 0) return make_error("the key cannot be encoded");
    std::string text(reinterpret_cast<const char*>(der), static_cast<size_t>(size));
    OPENSSL_free(der);
    return text;
}

bool ed25519_verify(std::string_view der, std::string_view message, std::string_view signature) {
    if (signature.size() != kEd25519SignatureSize) return false;
    const unsigned char* start = bytes_of(der);
    UniquePkey key(d2i_PUBKEY(nullptr, &start, static_cast<long>(der.size())));
    UniqueMdCtx context(EVP_MD_CTX_new());
    if (!key || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    return EVP_DigestVerify(context.get(), bytes_of(signature), signature.size(), bytes_of(message),
                            message.size()) == 1;
}

}  // namespace morvane
