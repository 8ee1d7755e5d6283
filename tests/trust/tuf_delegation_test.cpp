#include <gtest/gtest.h>

#include "crypto/sha256.h"
#include "trust/tuf_metadata.h"

namespace morvane {
namespace {

DelegatedRole by_paths(std::vector<std::string> paths) {
    return DelegatedRole{"role", {}, false, std::move(paths), {}};
}

TEST(DelegatedRole, PathPatternsMatchSegmentBySegment) {
    struct Case {
        const char* pattern;
        std::string path;
        bool delegated;
    } cases[] = {
        {"*.md", "README.md", true},
        {"*.md", "docs/README.md", false},  // "*" stays within one segment
        {"*", "a/b", false},
        {"releases/*/*", "releases/x/x_v1", true},
        {"releases/y/*.zip", "releases/z/z_v1.zip", false},
        {"foo-?.tgz", "foo-1.tgz", true},
        {"foo-?.tgz", "foo-alpha.tgz", false},
        {"*.md", "README.MD", false},  // case counts
        {"download/morvane/cache*", "download/morvane/cache.zip", true},
        {"v[0-9].txt", "v7.txt", true},
        {"v[!0-9].txt", "v7.txt", false},
        {"a[b", "a[b", true},  // an unclosed set stands for itself
        {"", "", true},
        // Each mismatch goes back to the last "*" only: no blow-up on a path of many
        // near-matches.
        {"*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b", std::string(200, 'a'), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(by_paths({c.pattern}).delegates(c.path), c.delegated) << c.pattern << " / " << c.path;
}

TEST(DelegatedRole, HashPrefixesMatchThePathsSha256) {
    const std::string path = "download/morvane/cache.zip";
    const std::string digest = sha256_hex(path);
    const std::string other = digest[0] == '0' ? "1" : "0";
    EXPECT_TRUE((DelegatedRole{"bins", {}, false, {}, {other, digest.substr(0, 2)}}).delegates(path));
    EXPECT_FALSE((DelegatedRole{"bins", {}, false, {}, {other}}).delegates(path));
}

}  // namespace
}  // namespace morvane
