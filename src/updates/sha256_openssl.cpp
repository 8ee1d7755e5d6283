#include <openssl/evp.h>

#include <array>
#include <memory>
#include <stdexcept>

#include "updates/hex_text.h"
#include "updates/sha256.h"

namespace morvane {
namespace {

struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextFree>;

}  // namespace

std::string sha256_hex(std::string_view bytes) {
    // A context or digest that cannot be made means the crypto library itself is
    // broken (out of memory); that is an exception for the command boundary to catch.
    DigestContext context(EVP_MD_CTX_new());
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned size = 0;
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1 ||
        EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) != 1 ||
        EVP_DigestFinal_ex(context.get(), digest.data(), &size) != 1)
        throw std::runtime_error("SHA-256 digest failed");
    return hex_text(digest.data(), size);
}

}  // namespace morvane
