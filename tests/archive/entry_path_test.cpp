#include "archive/entry_path.h"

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

// Names Windows would read as another file than the one they name are skipped on every
// system, so the same archive unpacks alike everywhere.
TEST(EntryPath, SkipsNamesWindowsReadsAsAnotherFile) {
    const char* refused[] = {
        "cache_version.txt:evil",
        "data/a.dat::$DATA",
        "data:x/a.dat",
        "CON",
        "con.txt",
        "data/NUL",
        "data/nul.tar.gz",
        "Aux ",
        "PRN .txt",
        "COM1",
        "lpt9.log",
        "COM\xC2\xB9",
        "conout$",
        "cache_version.txt.",
        "cache_version.txt ",
        "data./a.dat",
        "data /a.dat",
        "...",
        "CACHE_~1.TXT",
        "data/PROGRA~1/a.dat",
        "abc~12",
    };
    for (const char* name : refused) EXPECT_EQ(safe_entry_path(name), std::nullopt) << name;

    const std::pair<std::string, Components> kept[] = {
        {"console.txt", Components{"console.txt"}},
        {"nullable/com10.dat", Components{"nullable", "com10.dat"}},
        {"lpt.txt", Components{"lpt.txt"}},
        {"data/.hidden", Components{"data", ".hidden"}},
        {"backup~/a.dat", Components{"backup~", "a.dat"}},
        {"long-name~1.data", Components{"long-name~1.data"}},
        {"a.b~1", Components{"a.b~1"}},
    };
    for (const auto& [name, expected] : kept) EXPECT_EQ(safe_entry_path(name), expected) << name;
}

TEST(EntryPath, OnlyATrailingSlashNamesAFolder) {
    EXPECT_TRUE(names_folder("data/"));
    EXPECT_FALSE(names_folder("data"));
    EXPECT_FALSE(names_folder("data\\"));
    EXPECT_FALSE(names_folder(""));
}

}  // namespace
}  // namespace morvane
