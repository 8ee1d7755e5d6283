#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>

#include "core/json.h"
#include "support/cli_runner.h"
#include "support/large_archive.h"
#include "support/net_support.h"
#include "support/recording_events.h"
#include "support/sandbox.h"
#include "support/test_server.h"
#include "updates/cache_download.h"

namespace morvane::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// Streaming lets a cache far larger than the memory the launcher may use arrive and
// unpack. The launcher's whole address space (its code, libraries, thread stacks and
// heap) is held to 512 MiB while a 1 GiB archive downloads and unpacks: a body held in
// memory could not fit even once.
class BoundedMemory : public SandboxedHomeTest {};

TEST_F(BoundedMemory, AGibibyteCacheDownloadsAndUnpacksInHalfAGibibyteOfAddressSpace) {
    const std::uint64_t archive_size = std::uint64_t{1} << 30;
    const fs::path archive = sandbox() / "site-cache.zip";
    write_stored_cache_archive(archive, archive_size, "big-1");
    ASSERT_GT(fs::file_size(archive), archive_size);

    TestServer server;
    server.serve_text("/download/morvane/cache_version.txt", "big-1");
    server.serve_file("/download/morvane/cache.zip", archive);
    const std::string limit = std::to_string(512 * kMiB);
    auto result = run_program("/usr/bin/prlimit", {"--as=" + limit, "--", MORVANE_CLI_PATH, "--website",
                                                   server.origin(), "invoke", "download_cache"});
    fs::remove(archive);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    auto answer = parse_json(result.out);
    ASSERT_TRUE(answer.ok()) << result.out << result.err;
    EXPECT_EQ(*answer, Json::parse(R"({"ok":null})"));
    EXPECT_EQ(read_text(game_folder() / "cache_version.txt"), "big-1");
    EXPECT_EQ(fs::file_size(game_folder() / "data/0.bin"), 64 * kMiB);
    EXPECT_EQ(fs::file_size(game_folder() / "data/15.bin"), 64 * kMiB);
    EXPECT_FALSE(fs::exists(game_folder() / "cache.zip"));
}

// A disk that refuses the bytes ends the download with the caller's text for a file it
// could not save, and removes what was written.
class FileSizeLimit : public SandboxedTest {
protected:
    void SetUp() override {
        SandboxedTest::SetUp();
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &m_saved), 0);
        m_saved_handler = signal(SIGXFSZ, SIG_IGN);
    }
    void TearDown() override {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        signal(SIGXFSZ, m_saved_handler);
        SandboxedTest::TearDown();
    }
    void limit_files_to(std::uint64_t bytes) {
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    }

    rlimit m_saved{};
    sighandler_t m_saved_handler = SIG_DFL;
};

TEST_F(FileSizeLimit, AWriteTheDiskRefusesFailsWithTheSaveTextAndLeavesNothing) {
    TestServer server;
    server.serve("/download/morvane/cache.zip",
                 Reply{.body = std::string("PK\x03\x04", 4) + std::string(2 * kMiB, 'c')});
    Settings settings = settings_for(server.origin());
    fs::create_directories(game_folder());
    limit_files_to(kMiB);
    auto downloaded = download_cache(nullptr, settings, folders());
    limit_files_to(m_saved.rlim_cur);
    ASSERT_FALSE(downloaded.ok());
    EXPECT_EQ(downloaded.error(), "Failed to save cache.zip: File too large (os error 27)");
    EXPECT_TRUE(fs::is_empty(game_folder()));
}

// The writing runs beside the transfer, so a refusal can come after the whole body has
// arrived (here the body fits in the first block, written only once the body ends). It
// still fails as a refused write, before the closing progress event, as a write that
// failed while the body arrived did.
TEST_F(FileSizeLimit, AWriteRefusedAfterTheBodyEndedFailsTheSameWay) {
    TestServer server;
    server.serve("/download/morvane/cache.zip",
                 Reply{.body = std::string("PK\x03\x04", 4) + std::string(100000, 'c')});
    Settings settings = settings_for(server.origin());
    fs::create_directories(game_folder());
    RecordingEvents events;
    limit_files_to(1000);
    auto downloaded = download_cache(&events, settings, folders());
    limit_files_to(m_saved.rlim_cur);
    ASSERT_FALSE(downloaded.ok());
    EXPECT_EQ(downloaded.error(), "Failed to save cache.zip: File too large (os error 27)");
    EXPECT_TRUE(fs::is_empty(game_folder()));
    ASSERT_EQ(events.events().size(), 1u);
    EXPECT_EQ(events.events().front().second["percentage"], 0);
}

}  // namespace
}  // namespace morvane::testing
