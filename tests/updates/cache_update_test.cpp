#include <gtest/gtest.h>

#include <filesystem>

#include "content_support.h"
#include "support/sandbox.h"
#include "support/test_server.h"
#include "support/zip_writer.h"
#include "updates/cache_check.h"
#include "updates/cache_download.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::Reply;
using testing::TestServer;
using testing::write_text;
using testing::ZipMethod;

constexpr const char* kVersionPath = "/download/morvane/cache_version.txt";
constexpr const char* kArchivePath = "/download/morvane/cache.zip";

std::string last_log_line(const fs::path& log) {
    std::string text = read_text(log);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text.substr(text.rfind('\n') + 1);
}

class CacheUpdate : public testing::SandboxedTest {
protected:
    void SetUp() override {
        SandboxedTest::SetUp();
        settings = testing::website_settings(server.origin());
    }

    CacheUpdateInfo check_ok() {
        auto info = check_cache_updates(settings, folders());
        EXPECT_TRUE(info.ok()) << info.error();
        return info.ok() ? *info : CacheUpdateInfo{};
    }

    TestServer server;
    Settings settings;
    testing::RecordingEvents events;
};

TEST_F(CacheUpdate, ComparesTheTrimmedPublishedVersionWithTheLocalOne) {
    struct Case {
        const char* what;
        Reply published;
        std::optional<std::string> local;
        bool expected;
        std::string current;
        std::string latest;
    };
    const Case cases[] = {
        {"both trimmed", Reply{.body = "  42\n"}, "42\r\n", false, "42", "42"},
        {"nothing published", Reply{.body = ""}, "42", false, "42", ""},
        {"first start", Reply{.body = "42"}, std::nullopt, true, "", "42"},
        {"newer", Reply{.body = "43"}, "42", true, "42", "43"},
        {"latin-1 body", Reply{.body = "v\xE9", .content_type = "text/plain; charset=ISO-8859-1"},
         "v\xC3\xA9", false, "v\xC3\xA9", "v\xC3\xA9"},
        {"undecodable body", Reply{.body = "v\xE9"}, "v", true, "v", "v\xEF\xBF\xBD"},
        {"latin-2 body", Reply{.body = "wersja \xB1", .content_type = "text/plain; charset=iso-8859-2"},
         "wersja \xC4\x85", false, "wersja \xC4\x85", "wersja \xC4\x85"},
        {"utf-16 body",
         Reply{.body = std::string("\xFF\xFE"
                                   "4\0"
                                   "3\0"
                                   "\n\0",
                                   8),
               .content_type = "text/plain; charset=utf-16"},
         "42", true, "42", "43"},
        {"local not utf-8", Reply{.body = "v"}, "v\xE9", true, "", "v"},
        {"error page", Reply{.status = 404, .body = " Not Found "}, "42", true, "42", "Not Found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(game_folder() / "cache_version.txt");
        if (c.local) write_text(game_folder() / "cache_version.txt", *c.local);
        server.serve(kVersionPath, c.published);
        CacheUpdateInfo info = check_ok();
        EXPECT_EQ(info.update_available, c.expected);
        EXPECT_EQ(info.current_version, c.current);
        EXPECT_EQ(info.latest_version, c.latest);
    }
    EXPECT_EQ(dump_compact(to_json(CacheUpdateInfo{true, "1", "2"})),
              R"({"updateAvailable":true,"currentVersion":"1","latestVersion":"2"})");
}

TEST_F(CacheUpdate, TheLocalVersionIsTheTrimmedVersionFile) {
    struct Case {
        const char* stored;
        const char* read;
    } cases[] = {
        {"  42\r\n", "42"},
        {"", ""},
        {"\xC2\xA0v1.2\xE2\x80\x83\n", "v1.2"},
        {"bad \xFF utf8", ""},
    };
    for (const auto& c : cases) {
        write_text(game_folder() / "cache_version.txt", c.stored);
        EXPECT_EQ(read_cache_version(folders()), c.read) << c.stored;
    }
    fs::remove(game_folder() / "cache_version.txt");
    EXPECT_EQ(read_cache_version(folders()), "");
}

TEST_F(CacheUpdate, CheckUsesTheConfiguredAddressAndReportsFailures) {
    server.serve("/api/launcher/config", Reply{.body = R"({"client": null, "cache": {"version_url": ")" +
                                                       server.url("/v.txt") + R"("}})"});
    server.serve_text("/v.txt", "9");
    EXPECT_EQ(check_ok().latest_version, "9");
    EXPECT_EQ(server.count(kVersionPath), 0u);

    server.serve("/v.txt", Reply{.body = "9", .stated_length = 4000});
    auto cut = check_cache_updates(settings, folders());
    ASSERT_FALSE(cut.ok());
    EXPECT_TRUE(cut.error().starts_with("Failed to read cache version: ")) << cut.error();

    auto unreachable = check_cache_updates(testing::website_settings(testing::closed_origin()), folders());
    ASSERT_FALSE(unreachable.ok());
    EXPECT_TRUE(unreachable.error().starts_with("Failed to fetch cache version: ")) << unreachable.error();
}

TEST_F(CacheUpdate, DownloadUnpacksTheArchiveRemovesItAndLogsTheVersion) {
    write_text(game_folder() / "old/kept.txt", "from the last cache");
    server.serve(kArchivePath,
                 Reply{.body = testing::make_zip({
                           {.name = "data/", .method = ZipMethod::Stored},
                           {.name = "data/maps.bin", .content = "maps", .method = ZipMethod::Bzip2},
                           {.name = "data/sounds.bin", .content = "sounds", .method = ZipMethod::Zstd},
                           {.name = "../outside.txt", .content = "never"},
                           {.name = "cache_version.txt", .content = "7\n", .method = ZipMethod::Deflate},
                       })});
    server.serve_text(kVersionPath, "7");
    ASSERT_TRUE(check_ok().update_available);

    auto downloaded = download_cache(&events, settings, folders());
    ASSERT_TRUE(downloaded.ok()) << downloaded.error();
    EXPECT_EQ(read_text(game_folder() / "data/maps.bin"), "maps");
    EXPECT_EQ(read_text(game_folder() / "data/sounds.bin"), "sounds");
    EXPECT_EQ(read_text(game_folder() / "old/kept.txt"), "from the last cache");
    EXPECT_FALSE(fs::exists(game_folder() / "cache.zip"));
    EXPECT_FALSE(fs::exists(home() / "outside.txt"));
    EXPECT_EQ(last_log_line(local_dir() / "launcher.log"), "Cache updated to version 7");
    ASSERT_FALSE(events.events().empty());
    EXPECT_EQ(events.events().back().second["label"], "Downloading game cache...");
    EXPECT_FALSE(check_ok().update_available);
}

// The version comes from the archive: a line feed inside it stays within its log entry.
TEST_F(CacheUpdate, TheLoggedVersionCannotForgeALogLine) {
    const std::string forged = "[2024-01-01T00:00:00.000Z] [INFO] forged";
    server.serve(
        kArchivePath,
        Reply{.body = testing::make_zip({{.name = "cache_version.txt", .content = "8\n" + forged + "\n"}})});
    auto downloaded = download_cache(&events, settings, folders());
    ASSERT_TRUE(downloaded.ok()) << downloaded.error();
    EXPECT_EQ(read_text(local_dir() / "launcher.log"), "Cache updated to version 8\\n" + forged + "\n");
}

TEST_F(CacheUpdate, AnUnreadableEntryStopsTheRunAndKeepsTheArchive) {
    server.serve(kArchivePath, Reply{.body = testing::make_zip({
                                         {.name = "first.txt", .content = "1"},
                                         {.name = "locked.txt", .content = "2", .password = "secret"},
                                         {.name = "cache_version.txt", .content = "8"},
                                     })});
    auto downloaded = download_cache(nullptr, settings, folders());
    ASSERT_FALSE(downloaded.ok());
    EXPECT_EQ(downloaded.error(), "Passphrase required for this entry");
    EXPECT_EQ(read_text(game_folder() / "first.txt"), "1");
    EXPECT_FALSE(fs::exists(game_folder() / "cache_version.txt"));
    EXPECT_TRUE(fs::exists(game_folder() / "cache.zip"));
}

// The version file comes first in this archive, and a later entry's data is damaged:
// nothing may claim the new version, and the file the damaged entry would replace stays.
TEST_F(CacheUpdate, ADamagedEntryLeavesTheOldVersionInPlace) {
    write_text(game_folder() / "cache_version.txt", "6");
    write_text(game_folder() / "data/maps.bin", "old maps");
    server.serve(kArchivePath, Reply{.body = testing::make_zip({
                                         {.name = "cache_version.txt", .content = "7"},
                                         {.name = "data/sounds.bin", .content = "sounds"},
                                         {.name = "data/maps.bin",
                                          .content = "new maps",
                                          .method = ZipMethod::Stored,
                                          .packed_content = "new mapz"},
                                     })});
    server.serve_text(kVersionPath, "7");
    auto downloaded = download_cache(nullptr, settings, folders());
    ASSERT_FALSE(downloaded.ok());
    EXPECT_TRUE(downloaded.error().starts_with("ZIP bad CRC: ")) << downloaded.error();
    EXPECT_EQ(read_text(game_folder() / "data/maps.bin"), "old maps");
    EXPECT_EQ(read_text(game_folder() / "cache_version.txt"), "6");
    EXPECT_TRUE(fs::exists(game_folder() / "cache.zip"));
    EXPECT_FALSE(fs::exists(local_dir() / "launcher.log") &&
                 read_text(local_dir() / "launcher.log").find("Cache updated") != std::string::npos);
    EXPECT_TRUE(check_ok().update_available);
}

// Five entries that each claim nearly 4 GiB pass the 16 GiB bound together; the
// archive is refused before anything is written, even its first small entry.
TEST_F(CacheUpdate, RefusesAnArchiveThatWouldUnpackPastTheBound) {
    std::vector<testing::ZipEntrySpec> entries{{.name = "first.txt", .content = "1"}};
    for (int i = 0; i < 5; ++i)
        entries.push_back({.name = "huge" + std::to_string(i) + ".bin",
                           .content = "tiny",
                           .method = ZipMethod::Stored,
                           .declared_size = 0xFFFFFFF0u});
    server.serve(kArchivePath, Reply{.body = testing::make_zip(entries)});
    auto downloaded = download_cache(nullptr, settings, folders());
    ASSERT_FALSE(downloaded.ok());
    EXPECT_EQ(downloaded.error(), "Archive too large: its entries unpack to more than 17179869184 bytes");
    EXPECT_FALSE(fs::exists(game_folder() / "first.txt"));
    EXPECT_TRUE(fs::exists(game_folder() / "cache.zip"));
}

TEST_F(CacheUpdate, RefusesWhatIsNotAUsableArchive) {
    std::string damaged =
        testing::make_zip({{.name = "a.txt", .content = "a"}, {.name = "b.txt", .content = "b"}});
    damaged[damaged.rfind("PK\x01\x02")] = 'X';
    server.serve("/api/launcher/config", Reply{.body = R"({"cache": {"download_url": ")" +
                                                       server.url("/files/cache.zip") + R"("}})"});

    server.serve_text("/files/cache.zip", "Service temporarily down\nretry later");
    auto not_zip = download_cache(nullptr, settings, folders());
    ASSERT_FALSE(not_zip.ok());
    EXPECT_EQ(not_zip.error(),
              "Download from " + server.url("/files/cache.zip") +
                  " is not a valid client JAR (got 36 bytes). Server may have returned an error page: "
                  "Service temporarily down");
    EXPECT_FALSE(fs::exists(game_folder() / "cache.zip"));

    server.serve("/files/cache.zip", Reply{.body = damaged});
    auto invalid = download_cache(nullptr, settings, folders());
    ASSERT_FALSE(invalid.ok());
    EXPECT_EQ(invalid.error(), "Invalid cache.zip: Invalid central directory signature");
    EXPECT_EQ(read_text(game_folder() / "cache.zip"), damaged);
    EXPECT_FALSE(fs::exists(game_folder() / "a.txt"));
}

}  // namespace
}  // namespace morvane
