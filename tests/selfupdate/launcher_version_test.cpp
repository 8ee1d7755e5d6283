#include "selfupdate/launcher_version.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

TEST(LauncherVersionTest, ReadsEveryDigitRunAndLeavesOutRunsTooLongFor64Bits) {
    struct Case {
        const char* version;
        std::vector<std::uint64_t> numbers;
    } cases[] = {
        {"1.4.2", {1, 4, 2}},
        {"v1.5.0-beta2", {1, 5, 0, 2}},
        {"release", {}},
        {"", {}},
        {"007.10", {7, 10}},
        {"18446744073709551615.1", {18446744073709551615ull, 1}},
        {"18446744073709551616.1", {1}},
        {"1.99999999999999999999999.3", {1, 3}},
        {"2\xC2\xB2x3", {2, 3}},  // a superscript digit is not an ASCII digit
    };
    for (const auto& c : cases) EXPECT_EQ(version_numbers(c.version), c.numbers) << c.version;
}

TEST(LauncherVersionTest, ComparesNumbersWithZeroPadding) {
    struct Case {
        const char* remote;
        const char* local;
        bool newer;
    } cases[] = {
        {"1.4.10", "1.4.9", true},      {"1.5", "1.4.2", true},         {"1.4.2.0", "1.4.2", false},
        {"v1.4.2", "1.4.2", false},     {"1.5.0-beta2", "1.5.0", true}, {"1.4.2", "1.4.2.1", false},
        {"no digits", "0", false},      {"0.0.1", "no digits", true},   {"1.4.1", "1.4.2", false},
        {"1.4.2.0.0.1", "1.4.2", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_newer_version(c.remote, c.local), c.newer) << c.remote << " vs " << c.local;
    EXPECT_EQ(compare_version_numbers({1, 4, 2}, {1, 4, 2, 0}), 0);
    EXPECT_LT(compare_version_numbers({1, 4}, {1, 4, 0, 1}), 0);
}

}  // namespace
}  // namespace morvane
