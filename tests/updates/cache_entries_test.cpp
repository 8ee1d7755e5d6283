#include <gtest/gtest.h>
#include <httplib.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <thread>

#include "content_support.h"
#include "core/download_stops.h"
#include "core/json.h"
#include "platform/confined_folder.h"
#include "support/sandbox.h"
#include "support/test_server.h"
#include "support/zip_writer.h"
#include "updates/archive_indexer.h"
#include "updates/cache_check.h"
#include "updates/cache_download.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using testing::Fault;
using testing::read_text;
using testing::Reply;
using testing::TestServer;
using testing::write_text;
using testing::ZipMethod;

constexpr const char* kArchivePath = "/download/morvane/cache.zip";
constexpr const char* kIndexPath = "/download/morvane/cache.zip.index.json";
constexpr const char* kVersionPath = "/download/morvane/cache_version.txt";

// Bytes no method compresses: entries this large lie far enough apart that fetching
// one never brings the next but one along.
std::string noise(unsigned seed, std::size_t size = 40 * 1024) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(generator());
    return bytes;
}

using Files = std::map<std::string, std::string>;

// A cache of twenty files in every method, each `data/N.bin` holding noise of its own seed.
Files first_cache() {
    Files files{{"cache_version.txt", "1"}};
    for (unsigned n = 0; n < 20; ++n) files["data/" + std::to_string(n) + ".bin"] = noise(n);
    return files;
}

ZipMethod method_of(const std::string& name) {
    constexpr std::array<ZipMethod, 4> kMethods{ZipMethod::Stored, ZipMethod::Deflate, ZipMethod::Bzip2,
                                                ZipMethod::Zstd};
    return kMethods[std::hash<std::string>{}(name) % kMethods.size()];
}

std::string archive_of(const Files& files) {
    std::vector<testing::ZipEntrySpec> entries{{.name = "data/", .method = ZipMethod::Stored}};
    for (const auto& [name, content] : files)
        entries.push_back({.name = name, .content = content, .method = method_of(name)});
    return testing::make_zip(entries);
}

// Every file under the game folder with its bytes.
Files files_under(const fs::path& folder) {
    Files files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), folder).generic_string()] = read_text(entry.path());
    return files;
}

struct Span {
    std::uint64_t first;
    std::uint64_t last;
    bool operator==(const Span&) const = default;
};

// A website that publishes the cache with its index, as morvane-publish does, and a
// server that answers Range requests for the archive.
class IndexedCache : public testing::SandboxedTest {
public:
    void SetUp() override {
        SandboxedTest::SetUp();
        settings = testing::website_settings(server.origin());
    }

    void publish(const Files& files, Reply archive_reply = {}) {
        archive = archive_of(files);
        index = index_of(archive);
        archive_reply.body = archive;
        if (archive_reply.ranges == testing::Ranges::Ignored && serve_ranges)
            archive_reply.ranges = testing::Ranges::Served;
        server.serve(kArchivePath, archive_reply);
        server.serve(kIndexPath,
                     Reply{.body = dump_pretty(to_json(index)), .content_type = "application/json"});
        server.serve_text(kVersionPath, files.at("cache_version.txt"));
        seen = server.requests().size();
    }

    ArchiveIndex index_of(const std::string& bytes) {
        write_text(sandbox() / "published.zip", bytes);
        auto folder = platform::ConfinedFolder::open(sandbox());
        const std::array<std::string, 1> name{"published.zip"};
        auto file = folder->open_for_reading(name);
        auto indexed = index_archive(*file);
        EXPECT_TRUE(indexed.ok()) << indexed.error();
        return indexed.ok() ? *indexed : ArchiveIndex{};
    }

    void download_ok() {
        auto downloaded = download_cache(&events, settings, folders());
        ASSERT_TRUE(downloaded.ok()) << downloaded.error();
    }

    // The archive's requests since the last publication, each with the spans it asked
    // for ("bytes=A-B,C-D"), or a span of the whole archive for a request without Range.
    std::vector<std::vector<Span>> archive_requests() const {
        std::vector<std::vector<Span>> asked;
        auto requests = server.requests();
        for (std::size_t at = seen; at < requests.size(); ++at) {
            if (requests[at].path != kArchivePath) continue;
            std::string range = requests[at].header("Range");
            if (range.empty()) {
                asked.push_back({{0, archive.size() - 1}});
                continue;
            }
            std::vector<Span>& spans = asked.emplace_back();
            for (std::size_t from = 6; from < range.size();) {
                const auto comma = std::min(range.find(',', from), range.size());
                const std::string one = range.substr(from, comma - from);
                const auto dash = one.find('-');
                spans.push_back({std::stoull(one.substr(0, dash)), std::stoull(one.substr(dash + 1))});
                from = comma + 1;
            }
        }
        return asked;
    }

    // The entries whose stored bytes the archive's requests since the last publication
    // brought, sorted by name, and whether those requests brought little else: the
    // local headers and descriptors between entries fetched together.
    std::vector<std::string> fetched_entries() const {
        std::vector<std::string> names;
        std::uint64_t wanted = 0;
        std::vector<Span> spans;
        for (const auto& request : archive_requests())
            spans.insert(spans.end(), request.begin(), request.end());
        for (const IndexEntry& entry : index.entries) {
            if (entry.compressed_size == 0) continue;
            for (const Span& span : spans)
                if (span.first <= entry.data_offset &&
                    entry.data_offset + entry.compressed_size - 1 <= span.last) {
                    names.push_back(entry.name);
                    wanted += entry.compressed_size;
                    break;
                }
        }
        std::uint64_t requested = 0;
        for (const Span& span : spans) requested += span.last + 1 - span.first;
        EXPECT_LE(requested, wanted + 200 * names.size()) << "bytes fetched beyond the entries";
        std::sort(names.begin(), names.end());
        return names;
    }

    bool game_folder_holds(const Files& files) const { return files_under(game_folder()) == files; }

    std::string log() const {
        return fs::exists(local_dir() / "launcher.log") ? read_text(local_dir() / "launcher.log") : "";
    }

    TestServer server;
    Settings settings;
    testing::RecordingEvents events;
    std::string archive;
    ArchiveIndex index;
    std::size_t seen = 0;
    bool serve_ranges = true;
};

TEST_F(IndexedCache, AnUpdateFetchesOnlyTheEntriesThatChanged) {
    write_text(game_folder() / "old/kept.txt", "from an older cache");
    publish(first_cache());
    download_ok();
    // The first install takes every entry in one span; the version file still takes its
    // place last.
    EXPECT_EQ(archive_requests().size(), 1u);
    Files expected = first_cache();
    expected["old/kept.txt"] = "from an older cache";
    EXPECT_TRUE(game_folder_holds(expected));
    EXPECT_FALSE(fs::exists(game_folder() / "cache.zip"));

    // One file changed, one added, one removed (it stays), one renamed, and the version.
    Files next = first_cache();
    next["cache_version.txt"] = "2";
    next["data/4.bin"] = noise(104);
    next["data/new.bin"] = noise(120);
    next.erase("data/9.bin");
    next["data/renamed.bin"] = next.at("data/14.bin");
    next.erase("data/14.bin");
    publish(next);
    download_ok();

    EXPECT_EQ(fetched_entries(), (std::vector<std::string>{"cache_version.txt", "data/4.bin", "data/new.bin",
                                                           "data/renamed.bin"}));
    // Entries far apart, in one request for several spans.
    ASSERT_EQ(archive_requests().size(), 1u);
    EXPECT_GE(archive_requests().front().size(), 2u);
    expected = next;
    expected["old/kept.txt"] = "from an older cache";
    expected["data/9.bin"] = first_cache().at("data/9.bin");
    expected["data/14.bin"] = first_cache().at("data/14.bin");
    EXPECT_TRUE(game_folder_holds(expected));
    EXPECT_TRUE(log().ends_with("Cache updated to version 2\n")) << log();
    ASSERT_FALSE(events.events().empty());
    EXPECT_EQ(events.events().back().second["percentage"], 100);
    EXPECT_EQ(events.events().back().second["label"], "Downloading game cache...");

    // Nothing differs any more: nothing is fetched, and no file needs hashing to tell.
    publish(next);
    download_ok();
    EXPECT_TRUE(archive_requests().empty());
}

TEST_F(IndexedCache, WhatTheFolderLostOrThePlayerChangedIsFetchedAgain) {
    publish(first_cache());
    download_ok();
    write_text(game_folder() / "data/3.bin", noise(999));  // same size, new content
    write_text(game_folder() / "data/7.bin", "shorter");   // another size
    fs::remove(game_folder() / "data/11.bin");             // gone
    fs::remove(local_dir() / "cache_files.json");          // no record: all hashed once
    publish(first_cache());
    download_ok();
    EXPECT_EQ(fetched_entries(), (std::vector<std::string>{"data/11.bin", "data/3.bin", "data/7.bin"}));
    EXPECT_TRUE(game_folder_holds(first_cache()));
}

// A file damaged behind the record's back (same size, same time) passes an update
// unseen; a repair trusts nothing of the record and hashes every file.
TEST_F(IndexedCache, ARepairFetchesWhatTheRecordCannotTell) {
    publish(first_cache());
    download_ok();
    const fs::path damaged = game_folder() / "data/5.bin";
    const auto time = fs::last_write_time(damaged);
    write_text(damaged, noise(555));
    fs::last_write_time(damaged, time);

#ifndef _WIN32
    // The Windows build's std::filesystem sets a modification time to the second only, which an
    // update sees; on Linux the time comes back whole and the update sees nothing.
    publish(first_cache());
    download_ok();
    EXPECT_TRUE(fetched_entries().empty());
#endif

    publish(first_cache());
    testing::RecordingEvents repair_events;
    auto repaired = repair_cache(&repair_events, settings, folders());
    ASSERT_TRUE(repaired.ok()) << repaired.error();
    EXPECT_EQ(fetched_entries(), std::vector<std::string>{"data/5.bin"});
    EXPECT_TRUE(game_folder_holds(first_cache()));
    EXPECT_TRUE(log().ends_with("Cache repaired at version 1\n")) << log();
    ASSERT_FALSE(repair_events.events().empty());
    EXPECT_EQ(repair_events.events().back().second["label"], "Repairing game files...");
}

// Whatever keeps the entries from being used ends in the whole archive, fetched once
// and unpacked as it always was; nothing of a refused span is unpacked.
TEST_F(IndexedCache, FallsBackToTheWholeArchiveOnce) {
    struct Case {
        const char* what;
        std::function<void(IndexedCache&)> serve;
        const char* logged;
    };
    const Case cases[] = {
        {"an index of another archive",
         [](IndexedCache& t) {
             Files other = first_cache();
             other["data/extra.bin"] = noise(77);
             t.publish(other);
             t.server.serve(kArchivePath,
                            Reply{.body = archive_of(first_cache()), .ranges = testing::Ranges::Served});
         },
         "is not the one its index describes"},
        {"a span whose bytes fail their digest",
         [](IndexedCache& t) {
             t.publish(first_cache());
             const std::string whole = t.archive;
             t.server.handle(kArchivePath,
                             [whole](const httplib::Request& request, httplib::Response& response) {
                                 if (!request.has_header("Range")) {
                                     response.set_content(whole, "application/zip");
                                     return;
                                 }
                                 // A proxy that damages what it passes on in pieces.
                                 std::string damaged = whole;
                                 damaged[damaged.size() / 2] ^= 0x20;
                                 response.set_content(damaged, "application/zip");
                             });
         },
         "differ from the index"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(game_folder());
        fs::create_directories(game_folder());
        fs::remove(local_dir() / "launcher.log");
        serve_ranges = true;
        c.serve(*this);
        download_ok();
        EXPECT_TRUE(game_folder_holds(first_cache()));
        const auto requests = archive_requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back(), (std::vector<Span>{{0, archive.size() - 1}}))
            << "the last request takes the whole archive";
        EXPECT_LE(requests.size(), 2u);
        EXPECT_NE(log().find(c.logged), std::string::npos) << log();
        EXPECT_TRUE(log().ends_with("Cache updated to version 1\n")) << log();
    }
}

// A server that ignores Range sends the whole archive to the first request: its entries
// are taken from that one answer as it arrives, checked against the index and unpacked,
// and nothing is asked again.
TEST_F(IndexedCache, AServerWithoutRangeSupportIsReadOnceForEveryEntry) {
    serve_ranges = false;
    publish(first_cache());
    download_ok();
    EXPECT_TRUE(game_folder_holds(first_cache()));
    EXPECT_EQ(archive_requests().size(), 1u);
    EXPECT_EQ(log().find("downloading the whole archive"), std::string::npos) << log();

    // Asked for two spans at once, it sends the whole archive again: that answer is left
    // unread, and one span asked for alone brings the whole archive, which serves both.
    Files next = first_cache();
    next["cache_version.txt"] = "2";
    next["data/2.bin"] = noise(402);
    publish(next);
    download_ok();
    EXPECT_TRUE(game_folder_holds(next));
    EXPECT_EQ(archive_requests().size(), 2u);
}

// An entry too large to hold in memory waits in a file of its own for its digest, and
// that file is gone once the entry is in place.
TEST_F(IndexedCache, ALargeEntryIsCheckedBeforeItsBytesAreUnpacked) {
    publish(first_cache());
    download_ok();
    Files next = first_cache();
    next["cache_version.txt"] = "2";
    next["data/large0.bin"] = noise(500, 9 << 20);
    publish(next);
    download_ok();
    EXPECT_TRUE(game_folder_holds(next));
    EXPECT_EQ(fetched_entries(), (std::vector<std::string>{"cache_version.txt", "data/large0.bin"}));

    // Damaged on the way, it is refused and the whole archive is fetched instead.
    next["data/large0.bin"] = noise(501, 9 << 20);
    next["cache_version.txt"] = "3";
    publish(next);
    const std::string whole = archive;
    server.handle(kArchivePath, [whole](const httplib::Request& request, httplib::Response& response) {
        std::string sent = whole;
        if (request.has_header("Range")) sent[whole.size() / 2] ^= 0x01;
        response.set_content(sent, "application/zip");
    });
    download_ok();
    EXPECT_TRUE(game_folder_holds(next));
    EXPECT_NE(log().find("differ from the index"), std::string::npos) << log();
}

// cancel_download stops the requests for the entries at once; what is in place stays
// and the version file still names the old release.
TEST_F(IndexedCache, ACancelStopsTheEntriesRequests) {
    publish(first_cache());
    download_ok();
    Files next = first_cache();
    next["cache_version.txt"] = "2";
    next["data/3.bin"] = noise(303);
    publish(next);
    auto released = std::make_shared<std::atomic<bool>>(false);
    auto asked = std::make_shared<std::atomic<int>>(0);
    server.handle(kArchivePath, [released, asked](const httplib::Request&, httplib::Response& response) {
        ++*asked;
        // A server that never answers until the test ends.
        for (int waited = 0; !*released && waited < 6000; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        response.status = 503;
    });
    auto stops = std::make_shared<DownloadStops>();
    std::thread canceller([&] {
        while (*asked == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stops->stop_running();
    });
    const auto started = std::chrono::steady_clock::now();
    auto cancelled = download_cache(nullptr, settings, folders(), stops);
    canceller.join();
    *released = true;
    ASSERT_FALSE(cancelled.ok());
    EXPECT_EQ(cancelled.error(), "Download cancelled");
    // libcurl hears of it within a second; WinHTTP once its stalled read gives up.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(28));
    EXPECT_EQ(read_text(game_folder() / "cache_version.txt"), "1");
}

TEST_F(IndexedCache, AnUpdateStoppedPartWayFetchesOnlyWhatIsStillMissing) {
    publish(first_cache());
    download_ok();
    Files next = first_cache();
    next["cache_version.txt"] = "2";
    // In the archive's order: data/16.bin, data/2.bin, data/8.bin, each far from the next.
    next["data/16.bin"] = noise(316);
    next["data/2.bin"] = noise(302);
    next["data/8.bin"] = noise(308);
    publish(next);
    // A server that ignores Range and whose connection breaks before data/2.bin's bytes,
    // each time.
    std::uint64_t cut = 0;
    for (const IndexEntry& entry : index.entries)
        if (entry.name == "data/2.bin") cut = entry.data_offset - 1;
    const Fault broken{.after = cut};
    server.serve_flaky(kArchivePath,
                       {.body = archive, .faults = {broken, broken}, .ranges = testing::Ranges::Ignored});
    auto stopped = download_cache(nullptr, settings, folders());
    ASSERT_FALSE(stopped.ok());
    EXPECT_TRUE(stopped.error().starts_with("Failed to read download stream: ")) << stopped.error();
    EXPECT_TRUE(read_text(game_folder() / "data/16.bin") == next.at("data/16.bin"));
    EXPECT_EQ(read_text(game_folder() / "cache_version.txt"), "1");

    publish(next);
    download_ok();
    EXPECT_EQ(fetched_entries(), (std::vector<std::string>{"cache_version.txt", "data/2.bin", "data/8.bin"}));
    EXPECT_TRUE(game_folder_holds(next));
}

}  // namespace
}  // namespace morvane
