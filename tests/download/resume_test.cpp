#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "crypto/sha256.h"
#include "download/download.h"
#include "support/net_support.h"
#include "support/sandbox.h"
#include "support/test_server.h"

// Downloads on a bad connection: cut, stalled, served by a server without ranges or
// by one whose file changed, kept across calls and cancelled. Every finished file is
// checked against the digest of the bytes the server holds.
namespace morvane::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Not a repeating pattern: a spliced or shifted file must not pass for the right one.
std::string archive_of(std::size_t size, char seed) {
    std::string bytes("PK\x03\x04", 4);
    std::uint32_t state = static_cast<unsigned char>(seed) * 2654435761u + 1;
    while (bytes.size() < size) {
        state = state * 1664525u + 1013904223u;
        bytes.push_back(static_cast<char>(state >> 24));
    }
    return bytes;
}

const std::string kArchive = archive_of(600 * 1024, 'a');
const std::string kLabel = "Downloading game cache...";

std::vector<std::string> listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

Fault cut_after(std::uint64_t bytes) {
    return Fault{.after = bytes, .kind = Fault::Kind::Cut, .stall = {}};
}

class Resume : public SandboxedTest {
protected:
    void SetUp() override {
        SandboxedTest::SetUp();
        m_folder = sandbox() / "game";
        fs::create_directories(m_folder);
    }

    DownloadRequest request(const std::string& path) const {
        DownloadRequest request{.url = m_server.url(path),
                                .label = kLabel,
                                .expected_size = std::nullopt,
                                .kind = PayloadKind::ZipArchive,
                                .save_failure = "Failed to save cache.zip: "};
        request.patience = quick_patience();
        request.stops = m_stops;
        return request;
    }

    Result<DownloadedFile> fetch(const DownloadRequest& request, std::chrono::milliseconds timeout = 30s) {
        auto client = client_with_timeout(timeout);
        return download_to_file(&m_events, client, request, DownloadTarget{m_folder, "cache.zip"});
    }

    // The Range header of each request seen, in order ("" for none).
    std::vector<std::string> ranges_asked() const {
        std::vector<std::string> ranges;
        for (const auto& seen : m_server.requests()) ranges.push_back(seen.header("Range"));
        return ranges;
    }

    std::vector<Json> events_in(const std::string& state) const {
        std::vector<Json> found;
        for (const auto& [name, payload] : m_events.events())
            if (payload["state"] == state) found.push_back(payload);
        return found;
    }

    TestServer m_server;
    RecordingEvents m_events;
    std::shared_ptr<DownloadStops> m_stops = std::make_shared<DownloadStops>();
    fs::path m_folder;
};

TEST_F(Resume, ACutConnectionGoesOnFromTheByteItReached) {
    const std::uint64_t size = kArchive.size();
    struct Case {
        std::string name;
        std::vector<std::uint64_t> cuts;
    } cases[] = {
        {"after one byte", {1}},
        {"half way", {size / 2}},
        {"one byte short", {size - 1}},
        {"three times", {size / 4, size / 4, size / 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlakyFile file{.body = kArchive};
        for (auto cut : c.cuts) file.faults.push_back(cut_after(cut));
        auto sent = m_server.serve_flaky("/cache.zip", file);
        const std::size_t seen_before = m_server.requests().size();

        auto download = fetch(request("/cache.zip"));
        ASSERT_TRUE(download.ok()) << download.error();
        EXPECT_EQ(download->size, size);
        EXPECT_EQ(download->sha256, sha256_hex(kArchive));
        ASSERT_TRUE(download->file.commit().ok());
        EXPECT_EQ(read_text(m_folder / "cache.zip"), kArchive);
        // Each byte crossed the connection once.
        EXPECT_EQ(sent->load(), size);
        auto ranges = ranges_asked();
        ranges.erase(ranges.begin(), ranges.begin() + static_cast<std::ptrdiff_t>(seen_before));
        std::vector<std::string> expected{""};
        std::uint64_t reached = 0;
        for (auto cut : c.cuts) expected.push_back("bytes=" + std::to_string(reached += cut) + "-");
        EXPECT_EQ(ranges, expected);
        for (const auto& seen : m_server.requests()) {
            if (!seen.header("Range").empty()) EXPECT_EQ(seen.header("If-Range"), "\"v1\"");
        }
    }
}

TEST_F(Resume, RetryingIsToldWithItsAttemptAndTheBoundHolds) {
    FlakyFile file{.body = kArchive};
    for (int i = 0; i < 8; ++i) file.faults.push_back(cut_after(1000));
    m_server.serve_flaky("/cache.zip", file);
    auto download = fetch(request("/cache.zip"));
    ASSERT_FALSE(download.ok());
    EXPECT_EQ(download.error().rfind("Failed to read download stream: ", 0), 0u) << download.error();
    EXPECT_EQ(m_server.requests().size(), 5u);

    auto retrying = events_in("retrying");
    ASSERT_EQ(retrying.size(), 4u);
    for (std::size_t i = 0; i < retrying.size(); ++i) {
        EXPECT_EQ(retrying[i]["attempt"], i + 2);
        EXPECT_EQ(retrying[i]["attempts"], 5);
        EXPECT_EQ(retrying[i]["received"], (i + 1) * 1000);
    }
    for (const auto& [name, payload] : m_events.events()) {
        if (payload["state"] != "retrying") EXPECT_FALSE(payload.contains("attempt"));
    }
}

// A stall is noticed after the stall time, long before the time-out; the page hears
// "waiting", with the speed fallen to 0, before the connection is given up.
TEST_F(Resume, AStallIsRecoveredFromWithoutWaitingForTheTimeOut) {
    FlakyFile file{.body = kArchive,
                   .faults = {Fault{.after = 200 * 1024, .kind = Fault::Kind::Stall, .stall = 60s}}};
    auto sent = m_server.serve_flaky("/cache.zip", file);
    auto stalled = request("/cache.zip");
    stalled.patience.stall_ms = 1500;
    stalled.patience.waiting_ms = 500;
    stalled.patience.speed_window_ms = 400;
    const auto started = std::chrono::steady_clock::now();
    auto download = fetch(stalled, 120s);
    ASSERT_TRUE(download.ok()) << download.error();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    EXPECT_EQ(download->sha256, sha256_hex(kArchive));
    EXPECT_EQ(sent->load(), kArchive.size());
    EXPECT_EQ(ranges_asked(), (std::vector<std::string>{"", "bytes=204800-"}));

    auto waiting = events_in("waiting");
    ASSERT_FALSE(waiting.empty());
    EXPECT_EQ(waiting.front()["speed"], 0.0);
    EXPECT_EQ(waiting.front()["received"], 200 * 1024);
    EXPECT_EQ(events_in("retrying").size(), 1u);
    EXPECT_EQ(m_events.events().back().second["state"], "downloading");
    EXPECT_EQ(m_events.events().back().second["percentage"], 100);
}

// Without ranges, or with a file that changed since the first bytes, the answer is the
// whole file, and the bytes kept before never become part of it.
TEST_F(Resume, AWholeFileAnswerStartsTheFileAgain) {
    const std::string changed = archive_of(kArchive.size() + 777, 'b');
    struct Case {
        std::string name;
        Ranges ranges;
        bool changes;
    } cases[] = {
        {"a server without ranges", Ranges::Ignored, false},
        {"a file that changed", Ranges::Served, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestServer server;
        // The first answer is cut, and the file changes (or not) before the second.
        const std::string path = "/cache.zip";
        FlakyFile first{.body = kArchive, .faults = {cut_after(300 * 1024)}, .ranges = c.ranges};
        server.serve_flaky(path, first);
        auto req = request(path);
        req.url = server.url(path);
        req.patience.first_pause_ms = 300;
        std::thread change([&] {
            // Replaced while the download pauses before its second attempt.
            while (server.requests().empty()) std::this_thread::sleep_for(5ms);
            if (c.changes) server.serve_flaky(path, FlakyFile{.body = changed, .etag = "\"v2\""});
        });
        auto download = fetch(req);
        change.join();
        ASSERT_TRUE(download.ok()) << download.error();
        const std::string& now = c.changes ? changed : kArchive;
        EXPECT_EQ(download->size, now.size());
        EXPECT_EQ(download->sha256, sha256_hex(now));
        ASSERT_TRUE(download->file.commit().ok());
        EXPECT_EQ(read_text(m_folder / "cache.zip"), now);
        auto requests = server.requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[1].header("Range"), "bytes=307200-");
    }
}

// A download that failed on the network keeps its bytes for the next one of the same
// file; one of another address or digest starts afresh and removes them.
TEST_F(Resume, AKeptFileIsContinuedOnlyByTheSameDownload) {
    const std::string digest = sha256_hex(kArchive);
    auto failing = request("/cache.zip");
    failing.expected_sha256 = digest;
    failing.patience.attempts = 1;

    struct Case {
        std::string name;
        std::string path;
        std::string digest;
        std::string first_range;
    } cases[] = {
        {"the same download", "/cache.zip", digest, "bytes=250000-"},
        {"another address", "/cache.zip?v=2", digest, ""},
        {"another digest", "/cache.zip", sha256_hex("other"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_server.serve_flaky("/cache.zip", FlakyFile{.body = kArchive, .faults = {cut_after(250000)}});
        auto failed = fetch(failing);
        ASSERT_FALSE(failed.ok());
        EXPECT_EQ(failed.error().rfind("Failed to read download stream: ", 0), 0u) << failed.error();
        EXPECT_EQ(listing(m_folder),
                  (std::vector<std::string>{".cache.zip.kept.partial", ".cache.zip.record.partial"}));

        const std::size_t seen_before = m_server.requests().size();
        auto again = request(c.path);
        again.expected_sha256 = c.digest;
        auto download = fetch(again);
        ASSERT_TRUE(download.ok()) << download.error();
        EXPECT_EQ(download->sha256, digest);
        EXPECT_EQ(m_server.requests()[seen_before].header("Range"), c.first_range);
        ASSERT_TRUE(download->file.commit().ok());
        EXPECT_EQ(listing(m_folder), std::vector<std::string>{"cache.zip"});
        fs::remove(m_folder / "cache.zip");
    }
}

// What a crash leaves (a kept file without its record, or a record of bytes the file
// does not hold) is never continued.
TEST_F(Resume, AKeptFileWithoutAWholeRecordIsRemoved) {
    const std::string record =
        R"({"url":")" + m_server.url("/cache.zip") + R"(","validator":"\"v1\"","received":1000,"sha256":""})";
    struct Case {
        std::string name;
        std::optional<std::string> record;
        std::size_t kept_bytes;
    } cases[] = {
        {"no record", std::nullopt, 1000},
        {"a record of more than the file holds", record, 999},
        {"a torn record", record.substr(0, 20), 1000},
    };
    m_server.serve_flaky("/cache.zip", FlakyFile{.body = kArchive});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_text(m_folder / ".cache.zip.kept.partial", kArchive.substr(0, c.kept_bytes));
        if (c.record) write_text(m_folder / ".cache.zip.record.partial", *c.record);
        const std::size_t seen_before = m_server.requests().size();
        auto download = fetch(request("/cache.zip"));
        ASSERT_TRUE(download.ok()) << download.error();
        EXPECT_EQ(download->sha256, sha256_hex(kArchive));
        EXPECT_EQ(m_server.requests()[seen_before].header("Range"), "");
        download->file.forget_kept();
    }
    EXPECT_TRUE(listing(m_folder).empty());

    // The same record beside the file it describes is continued.
    write_text(m_folder / ".cache.zip.kept.partial", kArchive.substr(0, 1000));
    write_text(m_folder / ".cache.zip.record.partial", record);
    auto download = fetch(request("/cache.zip"));
    ASSERT_TRUE(download.ok()) << download.error();
    EXPECT_EQ(download->sha256, sha256_hex(kArchive));
    EXPECT_EQ(m_server.requests().back().header("Range"), "bytes=1000-");
}

// A cancel stops the download at once, even in a pause between attempts, keeps what
// arrived, and the next download goes on from there.
TEST_F(Resume, ACancelledDownloadKeepsItsBytesForTheNext) {
    struct Case {
        std::string name;
        Fault fault;
    } cases[] = {
        {"while bytes wait", Fault{.after = 300000, .kind = Fault::Kind::Stall, .stall = 60s}},
        {"between attempts", cut_after(300000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto sent = m_server.serve_flaky("/cache.zip", FlakyFile{.body = kArchive, .faults = {c.fault}});
        auto slow = request("/cache.zip");
        slow.patience.first_pause_ms = 10000;
        std::thread canceller([&] {
            while (sent->load() < 300000) std::this_thread::sleep_for(5ms);
            std::this_thread::sleep_for(300ms);
            m_stops->stop_running();
        });
        const auto started = std::chrono::steady_clock::now();
        auto cancelled = fetch(slow);
        canceller.join();
        ASSERT_FALSE(cancelled.ok());
        EXPECT_EQ(cancelled.error(), "Download cancelled");
        // libcurl hears of it within a second; WinHTTP once its stalled read gives up.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 28s);
        EXPECT_EQ(listing(m_folder),
                  (std::vector<std::string>{".cache.zip.kept.partial", ".cache.zip.record.partial"}));

        // A download started after the cancel is not stopped by it.
        auto download = fetch(request("/cache.zip"));
        ASSERT_TRUE(download.ok()) << download.error();
        EXPECT_EQ(download->sha256, sha256_hex(kArchive));
        EXPECT_EQ(m_server.requests().back().header("Range"), "bytes=300000-");
        download->file.forget_kept();
    }
}

// A cancel while the command still fetched what it needed first stops the download it
// was about to make; one made after the cancel is not stopped by it.
TEST_F(Resume, ACancelBeforeTheDownloadBeganStopsItToo) {
    m_server.serve_flaky("/cache.zip", FlakyFile{.body = kArchive});
    auto noted_before = request("/cache.zip");
    noted_before.stops_noted = m_stops->current();
    m_stops->stop_running();
    auto cancelled = fetch(noted_before);
    ASSERT_FALSE(cancelled.ok());
    EXPECT_EQ(cancelled.error(), "Download cancelled");
    EXPECT_TRUE(listing(m_folder).empty());

    auto later = fetch(request("/cache.zip"));
    ASSERT_TRUE(later.ok()) << later.error();
    EXPECT_EQ(later->sha256, sha256_hex(kArchive));
}

}  // namespace
}  // namespace morvane::testing
