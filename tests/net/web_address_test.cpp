#include "net/web_address.h"

#include <gtest/gtest.h>

#include <string>

namespace morvane {
namespace {

// Addresses go out the way a URL reader sends them: what no URL may hold is
// percent-encoded in capitals, valid escapes and characters are kept.
TEST(NormaliseUrl, EncodesWhatMustBeEncodedAndKeepsTheRest) {
    struct Case {
        std::string address;
        std::string normalised;  // or the failure text
    } cases[] = {
        {"https://example.com/download/standalone/1.4 beta",
         "https://example.com/download/standalone/1.4%20beta"},
        {"https://example.com/d/v\xC3\xA9rsion?q=a b&x=\xC3\xA9#frag ment",
         "https://example.com/d/v%C3%A9rsion?q=a%20b&x=%C3%A9#frag%20ment"},
        {"https://example.com/d/%c3%a9/%41/100%/x%zz", "https://example.com/d/%C3%A9/%41/100%25/x%25zz"},
        {"https://example.com/a{b}|c\\d^e`f\"g<h>",
         "https://example.com/a%7Bb%7D%7Cc%5Cd%5Ee%60f%22g%3Ch%3E"},
        {"https://example.com/keep/-._~!$&'()*+,;=:@/?q=/?:@&a=%20#x/?",
         "https://example.com/keep/-._~!$&'()*+,;=:@/?q=/?:@&a=%20#x/?"},
        {"https://example.com/a/../b/./c", "https://example.com/b/c"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/"},
        {"example.com/no-scheme", "URL rejected: Bad scheme"},
        {"https://example.com/line\nfeed", "URL rejected: Bad path"},
    };
    for (const Case& c : cases) {
        auto normalised = normalise_url(c.address);
        EXPECT_EQ(normalised.ok() ? *normalised : normalised.error(), c.normalised) << c.address;
    }
}

}  // namespace
}  // namespace morvane
