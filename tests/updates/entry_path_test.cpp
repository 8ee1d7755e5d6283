#include "updates/entry_path.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

using Components = std::vector<std::string>;

TEST(EntryPath, KeepsNamesInsideAndSkipsTheRest) {
    struct Case {
        std::string name;
        std::optional<Components> expected;
    };
    const Case cases[] = {
        {"data/", Components{"data"}},
        {"data/maps/a.dat", Components{"data", "maps", "a.dat"}},
        {"./data//./b.dat", Components{"data", "b.dat"}},
        {"data/../b.dat", Components{"b.dat"}},
        {"data\\sub\\c.dat", Components{"data", "sub", "c.dat"}},
        {"cache_version.txt", Components{"cache_version.txt"}},
        {"../evil.txt", std::nullopt},
        {"data/../../evil.txt", std::nullopt},
        {"..\\evil.txt", std::nullopt},
        {"/etc/passwd", std::nullopt},
        {"\\\\server\\share\\x", std::nullopt},
        {"C:/Windows/evil.dll", std::nullopt},
        {"c:evil.txt", std::nullopt},
        {std::string("a\0b", 3), std::nullopt},
        {"..", std::nullopt},
        {"./", Components{}},
        {"caf\xC3\xA9/na\xC3\xAFve.txt", Components{"caf\xC3\xA9", "na\xC3\xAFve.txt"}},
        {"caf\xE9.txt", std::nullopt},
        {"data/\xC3(/x", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(safe_entry_path(c.name), c.expected);
    }
}

TEST(EntryPath, OnlyATrailingSlashNamesAFolder) {
    EXPECT_TRUE(names_folder("data/"));
    EXPECT_FALSE(names_folder("data"));
    EXPECT_FALSE(names_folder("data\\"));
    EXPECT_FALSE(names_folder(""));
}

}  // namespace
}  // namespace morvane
