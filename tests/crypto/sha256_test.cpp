#include "crypto/sha256.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

TEST(Sha256, MatchesKnownDigests) {
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256_hex(std::string(1000000, 'a')),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// Taken as the bytes arrive, in pieces of any size, the digest is that of the whole.
TEST(Sha256, PiecesGiveTheDigestOfTheWhole) {
    const std::string whole(1000000, 'a');
    for (std::size_t piece :
         {std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{65536}, whole.size()}) {
        Sha256 digest;
        for (std::size_t at = 0; at < whole.size(); at += piece)
            digest.update(std::string_view(whole).substr(at, piece));
        EXPECT_EQ(digest.finish_hex(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0")
            << piece;
    }
    EXPECT_EQ(Sha256().finish_hex(), sha256_hex(""));
}

}  // namespace
}  // namespace morvane
