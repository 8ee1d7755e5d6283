#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <thread>

#include "core/folders.h"
#include "core/launcher_log.h"
#include "support/cli_runner.h"
#include "support/sandbox.h"

namespace morvane {
namespace {

using testing::read_text;
using testing::write_text;

class FoldersAndLog : public testing::SandboxedTest {};

TEST_F(FoldersAndLog, FoldersAreCreatedOnDemandUnderTheUsersFolders) {
    EXPECT_FALSE(std::filesystem::exists(roaming_dir()));
    EXPECT_EQ(config_path(), roaming_dir() / "config.json");
    EXPECT_EQ(characters_path(), roaming_dir() / "characters.json");
    EXPECT_TRUE(std::filesystem::is_directory(roaming_dir()));
    EXPECT_EQ(local_launcher_dir(), local_dir());
    EXPECT_EQ(applied_version_path(), game_folder() / "launcher_applied_version.txt");
    EXPECT_TRUE(std::filesystem::is_directory(game_folder()));

    // An XDG folder, when set, wins over the one under HOME.
    ::setenv("XDG_DATA_HOME", (sandbox() / "data").c_str(), 1);
    EXPECT_EQ(local_launcher_dir(), sandbox() / "data/MorvaneLauncher");
    ::unsetenv("XDG_DATA_HOME");
}

TEST_F(FoldersAndLog, LogAppendsEachMessageAsGivenWithOneLineFeed) {
    ASSERT_TRUE(append_launcher_log("first").ok());
    ASSERT_TRUE(append_launcher_log("").ok());
    ASSERT_TRUE(append_launcher_log("two\nlines").ok());
    ASSERT_TRUE(append_launcher_log("[2026-01-01T00:00:00.000Z] [INFO] page line").ok());
    EXPECT_EQ(read_text(local_dir() / "launcher.log"),
              "first\n\ntwo\nlines\n[2026-01-01T00:00:00.000Z] [INFO] page line\n");
}

TEST_F(FoldersAndLog, LogKeepsWhatTheFileHeldBefore) {
    write_text(local_dir() / "launcher.log", "older line\n");
    ASSERT_TRUE(append_launcher_log("newer").ok());
    EXPECT_EQ(read_text(local_dir() / "launcher.log"), "older line\nnewer\n");
}

TEST_F(FoldersAndLog, LogFailureNamesTheCause) {
    std::filesystem::create_directories(local_dir() / "launcher.log");  // a folder where the file should be
    auto result = append_launcher_log("x");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "Failed to open log file: Is a directory (os error 21)");
}

TEST_F(FoldersAndLog, TwoProcessesAppendingKeepEveryLineWhole) {
    constexpr int kLines = 200;
    std::string requests;
    for (int i = 0; i < kLines; ++i)
        requests += R"({"id":)" + std::to_string(i) + R"(,"cmd":"write_log","args":{"message":"line )" +
                    std::to_string(i) + " of a writer\"}}\n";
    std::thread other([&] { testing::run_cli({"bridge"}, requests); });
    testing::run_cli({"bridge"}, requests);
    other.join();
    std::string log = read_text(local_dir() / "launcher.log");
    std::map<std::string, int> seen;
    size_t start = 0;
    for (size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1)
        ++seen[log.substr(start, end - start)];
    EXPECT_EQ(start, log.size());
    ASSERT_EQ(seen.size(), static_cast<size_t>(kLines));
    for (const auto& [line, count] : seen) EXPECT_EQ(count, 2) << line;
}

TEST_F(FoldersAndLog, MarkerFilesAreTrimmed) {
    struct Case {
        const char* stored;
        const char* read;
    } cases[] = {
        {"  42\r\n", "42"}, {"", ""}, {"\xC2\xA0v1.2\xE2\x80\x83\n", "v1.2"}, {"bad \xFF utf8", ""},
    };
    for (const auto& c : cases) {
        write_text(game_folder() / "cache_version.txt", c.stored);
        EXPECT_EQ(read_cache_version(), c.read) << c.stored;
    }
    std::filesystem::remove(game_folder() / "cache_version.txt");
    EXPECT_EQ(read_cache_version(), "");

    write_applied_version(" 1.5.0\n");
    EXPECT_EQ(read_text(game_folder() / "launcher_applied_version.txt"), "1.5.0");
}

}  // namespace
}  // namespace morvane
