#include <windows.h>
// bcrypt.h needs the types windows.h declares first.
#include <bcrypt.h>

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>

#include "crypto/hex_text.h"
#include "crypto/sha256.h"

namespace morvane {
namespace {

constexpr ULONG kDigestSize = 32;

struct HashClose {
    void operator()(BCRYPT_HASH_HANDLE hash) const { BCryptDestroyHash(hash); }
};
using HashHandle = std::unique_ptr<void, HashClose>;

[[noreturn]] void digest_failed() {
    throw std::runtime_error("SHA-256 digest failed");
}

// The algorithm provider is made once and kept: opening it is the costly part, and a
// handle may be used by several threads at once.
BCRYPT_ALG_HANDLE sha256_provider() {
    static const BCRYPT_ALG_HANDLE provider = [] {
        BCRYPT_ALG_HANDLE opened = nullptr;
        if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
            return BCRYPT_ALG_HANDLE{};
        return opened;
    }();
    return provider;
}

BCRYPT_ALG_HANDLE sha512_provider() {
    static const BCRYPT_ALG_HANDLE provider = [] {
        BCRYPT_ALG_HANDLE opened = nullptr;
        if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA512_ALGORITHM, nullptr, 0)))
            return BCRYPT_ALG_HANDLE{};
        return opened;
    }();
    return provider;
}

}  // namespace

struct Sha256::State {
    HashHandle hash;
};

Sha256::Sha256() : m_state(std::make_unique<State>()) {
    BCRYPT_ALG_HANDLE provider = sha256_provider();
    BCRYPT_HASH_HANDLE raw = nullptr;
    if (provider == nullptr || !BCRYPT_SUCCESS(BCryptCreateHash(provider, &raw, nullptr, 0, nullptr, 0, 0)))
        digest_failed();
    m_state->hash.reset(raw);
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::string_view bytes) {
    // BCryptHashData takes at most 4 GiB less a byte at a time.
    constexpr size_t kLargestPiece = 1u << 30;
    for (size_t at = 0; at < bytes.size(); at += kLargestPiece) {
        const size_t piece = std::min(kLargestPiece, bytes.size() - at);
        auto* data = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data() + at));
        if (!BCRYPT_SUCCESS(BCryptHashData(m_state->hash.get(), data, static_cast<ULONG>(piece), 0)))
            digest_failed();
    }
}

std::string Sha256::finish_hex() {
    std::array<unsigned char, kDigestSize> digest{};
    if (!BCRYPT_SUCCESS(BCryptFinishHash(m_state->hash.get(), digest.data(), kDigestSize, 0)))
        digest_failed();
    return hex_text(digest.data(), kDigestSize);
}

std::string sha256_hex(std::string_view bytes) {
    Sha256 digest;
    digest.update(bytes);
    return digest.finish_hex();
}

std::string sha512_hex(std::string_view bytes) {
    constexpr ULONG kSha512Size = 64;
    std::array<unsigned char, kSha512Size> digest{};
    auto* data = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data()));
    // Documents hashed with SHA-512 are metadata and small files: one call takes them.
    if (bytes.size() > 0xFFFFFFFFu ||
        !BCRYPT_SUCCESS(BCryptHash(sha512_provider(), nullptr, 0, data, static_cast<ULONG>(bytes.size()),
                                   digest.data(), kSha512Size)))
        throw std::runtime_error("SHA-512 digest failed");
    return hex_text(digest.data(), kSha512Size);
}

}  // namespace morvane
