#include <gtest/gtest.h>

#include <filesystem>

#include "crypto/sha256.h"
#include "download/download.h"
#include "support/net_support.h"
#include "support/sandbox.h"
#include "support/test_server.h"

namespace morvane::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kZip = std::string("PK\x03\x04", 4) + std::string(200000, 'z');
const std::string kLabel = "Downloading game cache...";

std::vector<std::string> listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class DownloadToFile : public SandboxedTest {
protected:
    void SetUp() override {
        SandboxedTest::SetUp();
        m_folder = sandbox() / "target";
        fs::create_directories(m_folder);
        write_text(m_folder / "cache.zip", "previous");
    }

    Result<DownloadedFile> fetch(const std::string& path, DownloadRequest request = {}) {
        request.url = m_server.url(path);
        request.label = kLabel;
        if (request.save_failure.empty()) request.save_failure = "Failed to save cache.zip: ";
        auto file = platform::PartialFile::create(m_folder, "cache.zip");
        if (!file.ok()) return std::move(file).take_error();
        auto client = client_with_timeout(20s);
        return download_to_file(&m_events, client, request, std::move(file).value());
    }

    std::string url(const std::string& path) const { return m_server.url(path); }

    TestServer m_server;
    RecordingEvents m_events;
    fs::path m_folder;
};

TEST_F(DownloadToFile, StreamsBesideTheTargetAndTakesItsPlaceOnlyOnCommit) {
    m_server.serve("/cache.zip", Reply{.body = kZip, .chunk_size = 4096});
    auto download = fetch("/cache.zip");
    ASSERT_TRUE(download.ok()) << download.error();
    EXPECT_EQ(download->size, kZip.size());
    EXPECT_EQ(download->sha256, sha256_hex(kZip));
    EXPECT_EQ(download->file.path().parent_path(), m_folder);
    // Its size only: Windows lets nobody else open a file that is being written.
    EXPECT_EQ(fs::file_size(download->file.path()), kZip.size());
    EXPECT_EQ(read_text(m_folder / "cache.zip"), "previous");

    ASSERT_TRUE(download->file.commit().ok());
    EXPECT_EQ(read_text(m_folder / "cache.zip"), kZip);
    EXPECT_EQ(listing(m_folder), std::vector<std::string>{"cache.zip"});
    auto events = m_events.events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.front().second["percentage"], 0);
    EXPECT_EQ(events.back().second["percentage"], 100);
}

TEST_F(DownloadToFile, ADroppedDownloadLeavesTheFolderAsItWas) {
    m_server.serve("/cache.zip", Reply{.body = kZip});
    {
        auto download = fetch("/cache.zip");
        ASSERT_TRUE(download.ok()) << download.error();
    }
    EXPECT_EQ(listing(m_folder), std::vector<std::string>{"cache.zip"});
    EXPECT_EQ(read_text(m_folder / "cache.zip"), "previous");
}

// Every way a download fails keeps the engine's text and removes what it wrote.
TEST_F(DownloadToFile, EveryFailureRemovesThePartialFile) {
    EndlessBody endless(m_server, "/endless", "PK\x03\x04");
    m_server.serve("/missing", Reply{.status = 404, .body = kZip});
    m_server.serve("/cut", Reply{.body = kZip, .stated_length = kZip.size() * 2});
    m_server.serve("/page", Reply{.body = "<!DOCTYPE html>\n<p>down</p>", .content_type = "text/html"});
    m_server.serve("/large", Reply{.body = kZip, .length = BodyLength::Chunked});
    struct Case {
        std::string path;
        std::optional<std::uint64_t> expected;
        std::uint64_t ceiling;
        std::string error;
    } cases[] = {
        {"/missing", std::nullopt, kDownloadBodyLimit, "Download failed: HTTP 404 Not Found from {url}"},
        {"/cut", std::nullopt, kDownloadBodyLimit, "Failed to read download stream: "},
        {"/page", std::nullopt, kDownloadBodyLimit,
         "Download from {url} is not a valid client JAR (got 27 bytes). Server may have returned an error "
         "page: "
         "<!DOCTYPE html>"},
        {"/large", 1000, kDownloadBodyLimit,
         "Failed to read download stream: Response body exceeds the expected size of 1000 bytes"},
        {"/endless", std::nullopt, 100000,
         "Failed to read download stream: Response body exceeds the limit of 100000 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto download =
            fetch(c.path, DownloadRequest{.expected_size = c.expected, .unsized_ceiling = c.ceiling});
        ASSERT_FALSE(download.ok());
        std::string expected = c.error;
        if (auto at = expected.find("{url}"); at != std::string::npos) expected.replace(at, 5, url(c.path));
        EXPECT_EQ(download.error().substr(0, expected.size()), expected) << download.error();
        EXPECT_EQ(listing(m_folder), std::vector<std::string>{"cache.zip"});
        EXPECT_EQ(read_text(m_folder / "cache.zip"), "previous");
    }
}

// The ceiling holds bodies of unknown size; a stated size is held to the disk instead.
TEST_F(DownloadToFile, TheCeilingBindsOnlyBodiesOfUnknownSize) {
    m_server.serve("/stated", Reply{.body = kZip});
    m_server.serve("/chunked", Reply{.body = kZip, .length = BodyLength::Chunked});
    const std::uint64_t ceiling = kZip.size() - 1;
    auto stated = fetch("/stated", DownloadRequest{.unsized_ceiling = ceiling});
    ASSERT_TRUE(stated.ok()) << stated.error();
    EXPECT_EQ(stated->size, kZip.size());
    auto expected =
        fetch("/chunked", DownloadRequest{.expected_size = kZip.size(), .unsized_ceiling = ceiling});
    ASSERT_TRUE(expected.ok()) << expected.error();
    auto unsized = fetch("/chunked", DownloadRequest{.unsized_ceiling = ceiling});
    ASSERT_FALSE(unsized.ok());
    EXPECT_EQ(unsized.error(), "Failed to read download stream: Response body exceeds the limit of " +
                                   std::to_string(ceiling) + " bytes");
}

TEST_F(DownloadToFile, ASizeBeyondTheFreeDiskSpaceFailsBeforeTheBody) {
    const std::uint64_t petabyte = std::uint64_t{1} << 50;
    m_server.serve("/huge", Reply{.body = kZip, .stated_length = petabyte});
    m_server.serve("/chunked", Reply{.body = kZip, .length = BodyLength::Chunked});
    const std::string prefix = "Download failed: not enough disk space (1073741824 MiB needed, ";
    for (auto [path, expected] : {std::pair{"/huge", std::optional<std::uint64_t>()},
                                  std::pair{"/chunked", std::optional<std::uint64_t>(petabyte)}}) {
        SCOPED_TRACE(path);
        auto download = fetch(path, DownloadRequest{.expected_size = expected});
        ASSERT_FALSE(download.ok());
        EXPECT_EQ(download.error().substr(0, prefix.size()), prefix) << download.error();
        EXPECT_NE(download.error().find(" MiB free in " + m_folder.string() + ")"), std::string::npos)
            << download.error();
        EXPECT_EQ(listing(m_folder), std::vector<std::string>{"cache.zip"});
    }
    EXPECT_TRUE(m_events.events().empty());
}

// A partial file whose download ended with its process is removed by the next
// download to the same place; one still being written, and any other file, stays.
TEST_F(DownloadToFile, LeftoversOfEndedRunsGoAtTheNextDownload) {
    write_text(m_folder / ".cache.zip.4242-1-0.partial", "crashed run");
    write_text(m_folder / ".other.zip.4242-1-0.partial", "another target");
    write_text(m_folder / "cache.zip.partial", "not ours");
    auto alive = platform::PartialFile::create(m_folder, "cache.zip");
    ASSERT_TRUE(alive.ok()) << alive.error();
    EXPECT_FALSE(fs::exists(m_folder / ".cache.zip.4242-1-0.partial"));

    m_server.serve("/cache.zip", Reply{.body = kZip});
    auto download = fetch("/cache.zip");
    ASSERT_TRUE(download.ok()) << download.error();
    EXPECT_TRUE(fs::exists(alive->path()));
    ASSERT_TRUE(download->file.commit().ok());
    EXPECT_EQ(listing(m_folder),
              (std::vector<std::string>{alive->path().filename().string(), ".other.zip.4242-1-0.partial",
                                        "cache.zip", "cache.zip.partial"}));
}

}  // namespace
}  // namespace morvane::testing
