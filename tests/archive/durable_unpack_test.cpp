#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>

#include "support/cli_runner.h"
#include "support/sandbox.h"
#include "support/test_server.h"
#include "support/zip_writer.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using testing::ZipMethod;

// One system call of a trace written with -y, which names the file behind each descriptor.
struct TracedCall {
    std::string name;    // "fsync", "syncfs", "rename"
    std::string synced;  // fsync: the file or folder synced; syncfs: a folder of the file system
    std::string folder;  // renames: the folder of both names
    std::string from;    // renames: the old name
    std::string to;      // renames: the new name
};

std::vector<TracedCall> read_trace(const std::string& text) {
    static const std::regex fsync_line(R"re(^(?:\d+ +)?f(?:data)?sync\(\d+<([^>]*)>\) = 0)re");
    static const std::regex syncfs_line(R"re(^(?:\d+ +)?syncfs\(\d+<([^>]*)>\) = 0)re");
    static const std::regex rename_line(
        R"re(^(?:\d+ +)?renameat2?\(\d+<([^>]*)>, "([^"]*)", \d+<([^>]*)>, "([^"]*)".*\) = 0)re");
    std::vector<TracedCall> calls;
    std::istringstream lines(text);
    std::smatch match;
    for (std::string line; std::getline(lines, line);) {
        if (std::regex_search(line, match, fsync_line))
            calls.push_back({.name = "fsync", .synced = match[1]});
        else if (std::regex_search(line, match, syncfs_line))
            calls.push_back({.name = "syncfs", .synced = match[1]});
        else if (std::regex_search(line, match, rename_line) && match[1] == match[3])
            calls.push_back({.name = "rename", .folder = match[1], .from = match[2], .to = match[4]});
    }
    return calls;
}

// After a power cut the version file must never vouch for data that is not on disk:
// every unpacked file is in place before one sync of the game folder's file system,
// and the version file is written after that sync, its data on disk before its name and
// its name before the command answers.
class DurableUnpack : public testing::SandboxedTest {};

TEST_F(DurableUnpack, TheFilesAreSyncedTogetherBeforeTheVersionFile) {
    if (testing::run_program("/usr/bin/strace", {"-V"}).exit_code != 0)
        GTEST_SKIP() << "strace is not installed";
    point_home_into_sandbox();
    testing::TestServer server;
    server.serve("/download/morvane/cache.zip",
                 {.body = testing::make_zip({
                      {.name = "cache_version.txt", .content = "9\n", .method = ZipMethod::Stored},
                      {.name = "data/maps.bin", .content = "maps", .method = ZipMethod::Bzip2},
                      {.name = "data/sub/sounds.bin", .content = "sounds", .method = ZipMethod::Zstd},
                      {.name = "readme.txt", .content = "read me"},
                  })});
    const fs::path trace = sandbox() / "trace.txt";
    auto run = testing::run_program(
        "/usr/bin/strace", {"-f", "-y", "-qq", "-o", trace.string(), "-e",
                            "trace=fsync,fdatasync,syncfs,rename,renameat,renameat2", MORVANE_CLI_PATH,
                            "--website", server.origin(), "invoke", "download_cache"});
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    const fs::path game = fs::canonical(game_folder());

    const std::vector<TracedCall> calls = read_trace(testing::read_text(trace));
    std::vector<std::string> committed;
    std::optional<size_t> last_sync;
    for (size_t index = 0; index < calls.size(); ++index) {
        const TracedCall& call = calls[index];
        if (call.name == "syncfs" && call.synced.starts_with(game.string())) last_sync = index;
        if (call.name != "rename" || !call.folder.starts_with(game.string()) || call.to == "cache.zip")
            continue;
        const std::string relative = fs::path(call.folder).lexically_relative(game).generic_string();
        const std::string name = relative == "." ? call.to : relative + "/" + call.to;
        SCOPED_TRACE(name);
        committed.push_back(name);
        if (name != "cache_version.txt") continue;
        ASSERT_TRUE(last_sync.has_value()) << "the version file came before any sync";
        bool data_synced = false;
        for (size_t before = *last_sync; before < index; ++before)
            data_synced |=
                calls[before].name == "fsync" && calls[before].synced == call.folder + "/" + call.from;
        EXPECT_TRUE(data_synced) << "renamed before its data was synced";
        ASSERT_LT(index + 1, calls.size());
        EXPECT_EQ(calls[index + 1].name, "fsync");
        EXPECT_EQ(calls[index + 1].synced, call.folder) << "its folder was not synced right after";
    }
    ASSERT_FALSE(committed.empty()) << testing::read_text(trace);
    // Every other file took its name before the sync that preceded the version file.
    EXPECT_EQ(committed.back(), "cache_version.txt");
    EXPECT_EQ(committed.size(), 4u);
    ASSERT_TRUE(last_sync.has_value());
    size_t renamed_after_sync = 0;
    for (size_t index = *last_sync; index < calls.size(); ++index)
        renamed_after_sync += calls[index].name == "rename" &&
                              calls[index].folder.starts_with(game.string()) &&
                              calls[index].to != "cache.zip";
    EXPECT_EQ(renamed_after_sync, 1u) << "only the version file may follow the sync";
}

}  // namespace
}  // namespace morvane
