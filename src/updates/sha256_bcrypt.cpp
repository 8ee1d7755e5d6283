#include <windows.h>
// bcrypt.h needs the types windows.h declares first.
#include <bcrypt.h>

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>

#include "updates/hex_text.h"
#include "updates/sha256.h"

namespace morvane {
namespace {

constexpr ULONG kDigestSize = 32;

struct HashClose {
    void operator()(BCRYPT_HASH_HANDLE hash) const { BCryptDestroyHash(hash); }
};
using HashHandle = std::unique_ptr<void, HashClose>;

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

}  // namespace

std::string sha256_hex(std::string_view bytes) {
    // A provider or hash that cannot be made means the system's crypto itself is broken
    // (out of memory); that is an exception for the command boundary to catch.
    BCRYPT_ALG_HANDLE provider = sha256_provider();
    BCRYPT_HASH_HANDLE raw = nullptr;
    if (provider == nullptr || !BCRYPT_SUCCESS(BCryptCreateHash(provider, &raw, nullptr, 0, nullptr, 0, 0)))
        throw std::runtime_error("SHA-256 digest failed");
    HashHandle hash(raw);
    // BCryptHashData takes at most 4 GiB less a byte at a time.
    constexpr size_t kLargestPiece = 1u << 30;
    for (size_t at = 0; at < bytes.size(); at += kLargestPiece) {
        const size_t piece = std::min(kLargestPiece, bytes.size() - at);
        auto* data = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data() + at));
        if (!BCRYPT_SUCCESS(BCryptHashData(raw, data, static_cast<ULONG>(piece), 0)))
            throw std::runtime_error("SHA-256 digest failed");
    }
    std::array<unsigned char, kDigestSize> digest{};
    if (!BCRYPT_SUCCESS(BCryptFinishHash(raw, digest.data(), kDigestSize, 0)))
        throw std::runtime_error("SHA-256 digest failed");
    return hex_text(digest.data(), kDigestSize);
}

}  // namespace morvane
