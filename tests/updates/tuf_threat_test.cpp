#include <gtest/gtest.h>
#include <httplib.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <thread>

#include "content_support.h"
#include "crypto/sha256.h"
#include "platform/confined_folder.h"
#include "support/cli_runner.h"
#include "support/sandbox.h"
#include "support/test_server.h"
#include "support/zip_writer.h"
#include "trust/document_trust.h"
#include "trust/tuf_metadata_writer.h"
#include "trust/utc_time.h"
#include "tuf_repository.h"
#include "updates/archive_indexer.h"
#include "updates/cache_check.h"
#include "updates/cache_download.h"
#include "updates/news.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_text;
using testing::write_text;

constexpr const char* kVersionPath = "download/morvane/cache_version.txt";
constexpr const char* kArchivePath = "download/morvane/cache.zip";
constexpr const char* kIndexPath = "download/morvane/cache.zip.index.json";
constexpr const char* kNewsPath = "api/updates/latest";

std::string cache_archive(const std::string& version) {
    return testing::make_zip({{"cache_version.txt", version}, {"data/maps.dat", std::string(3000, 'm')}});
}

std::chrono::sys_seconds hours_from_now(int hours) {
    return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) + hours * 1h;
}

// Every file under a folder with its bytes, to tell that nothing there changed.
std::map<std::string, std::string> files_under(const fs::path& folder) {
    std::map<std::string, std::string> files;
    if (!fs::exists(folder)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), folder).generic_string()] = read_text(entry.path());
    return files;
}

// A website whose documents are targets of signed metadata, and a launcher trusting
// its first root. The root needs two of two keys.
class SignedWebsite : public testing::SandboxedHomeTest {
public:
    void SetUp() override {
        SandboxedHomeTest::SetUp();
        forget_recent_refreshes();
        repo = std::make_unique<testing::TufRepository>(site(), 2, 2);
        publish_cache("c-2");
        repo->add_document(kNewsPath, kNews);
        repo->publish();
        server.serve_folder("/", site());
        settings = testing::website_settings(server.origin());
        settings.tuf_root = repo->first_root();
    }

    static constexpr const char* kNews = R"({"success":true,"updates":[]})";

    using SandboxedHomeTest::game_folder;
    using SandboxedHomeTest::sandbox;
    fs::path site() const { return sandbox() / "site"; }
    fs::path trusted_dir() const { return local_dir() / "tuf"; }
    std::string url(const std::string& path) const { return server.url("/" + path); }

    // The cache with its index, as the publishing tool writes them.
    void publish_cache(const std::string& version) {
        const std::string archive = cache_archive(version);
        repo->add_document(kVersionPath, version);
        repo->add_document(kArchivePath, archive);
        write_text(sandbox() / "indexed.zip", archive);
        auto folder = platform::ConfinedFolder::open(sandbox());
        const std::array<std::string, 1> name{"indexed.zip"};
        auto index = index_archive(*folder->open_for_reading(name));
        ASSERT_TRUE(index.ok()) << index.error();
        repo->add_document(kIndexPath, dump_pretty(to_json(*index)));
    }

    // One check as a start of the launcher makes it: nothing shared with an earlier one.
    Result<CacheUpdateInfo> check_cache() {
        forget_recent_refreshes();
        return check_cache_updates(settings, folders());
    }
    std::string check_cache_error() {
        auto checked = check_cache();
        return checked.ok() ? "(accepted " + checked->latest_version + ")" : checked.error();
    }
    std::string download_error() {
        forget_recent_refreshes();
        auto downloaded = download_cache(nullptr, settings, folders());
        return downloaded.ok() ? "(accepted)" : downloaded.error();
    }
    std::string news_error() {
        forget_recent_refreshes();
        auto news = fetch_updates(settings, folders());
        return news.ok() ? "(accepted)" : news.error();
    }

    // Where the launcher fetches a target from under consistent snapshots: its name
    // prefixed by the SHA-256 the current targets sign. An attacker who controls the
    // website writes there.
    fs::path signed_file(const std::string& path) {
        const fs::path plain = site() / path;
        return plain.parent_path() / (*repo->targets().at(path).sha256 + "." + plain.filename().string());
    }
    std::string signed_url_path(const std::string& path) {
        return "/" + fs::relative(signed_file(path), site()).generic_string();
    }

    std::string refused(const std::string& path, const std::string& why) const {
        return "Signature check failed for " + url(path) + ": " + why;
    }
    std::string trusted_text(const std::string& role) const {
        return read_text(trusted_dir() / (role + ".json"));
    }
    // The metadata one cache check asks for, in order.
    std::vector<std::string> metadata_asked_by_a_check() {
        const size_t before = server.paths().size();
        EXPECT_TRUE(check_cache().ok());
        std::vector<std::string> metadata;
        const auto paths = server.paths();
        for (size_t i = before; i < paths.size(); ++i)
            if (paths[i].starts_with("/tuf/")) metadata.push_back(paths[i]);
        return metadata;
    }

    testing::TestServer server;
    std::unique_ptr<testing::TufRepository> repo;
    Settings settings;
};

TEST_F(SignedWebsite, AcceptsTheSignedDocumentsAndKeepsTheMetadata) {
    auto checked = check_cache();
    ASSERT_TRUE(checked.ok()) << checked.error();
    EXPECT_EQ(checked->latest_version, "c-2");
    EXPECT_EQ(download_error(), "(accepted)");
    EXPECT_EQ(read_text(game_folder() / "cache_version.txt"), "c-2");
    EXPECT_EQ(news_error(), "(accepted)");
    EXPECT_FALSE(fs::exists(trusted_dir() / "2.root.json"));
    for (TufRole role : {TufRole::Timestamp, TufRole::Snapshot, TufRole::Targets})
        EXPECT_EQ(trusted_text(std::string(tuf_role_name(role))), repo->current(role)) << tuf_role_name(role);
}

// The framework's order: the next root first, then the timestamp, whose trusted
// snapshot and targets are not fetched again.
TEST_F(SignedWebsite, AWarmStartAsksForTheNextRootAndTheTimestamp) {
    ASSERT_TRUE(check_cache().ok());
    EXPECT_EQ(metadata_asked_by_a_check(),
              (std::vector<std::string>{"/tuf/2.root.json", "/tuf/timestamp.json"}));
}

// Whoever holds a retired key signs nothing the launcher takes: it follows the roots
// to the one naming the new keys before it reads the timestamp under them.
TEST_F(SignedWebsite, ARootRetiringTheOnlineKeysIsFollowedBeforeTheTimestamp) {
    ASSERT_EQ(check_cache_error(), "(accepted c-2)");
    repo->rotate(TufRole::Timestamp);
    repo->rotate(TufRole::Snapshot);
    publish_cache("c-3");
    repo->publish();
    const std::string snapshot =
        "/tuf/" + std::to_string(repo->version(TufRole::Snapshot)) + ".snapshot.json";
    const std::string targets = "/tuf/" + std::to_string(repo->version(TufRole::Targets)) + ".targets.json";
    EXPECT_EQ(metadata_asked_by_a_check(),
              (std::vector<std::string>{"/tuf/2.root.json", "/tuf/3.root.json", "/tuf/4.root.json",
                                        "/tuf/timestamp.json", snapshot, targets}));
    EXPECT_EQ(check_cache_error(), "(accepted c-3)");
    EXPECT_EQ(trusted_text("3.root"), repo->current(TufRole::Root));
    EXPECT_EQ(trusted_text("timestamp"), repo->current(TufRole::Timestamp));
    EXPECT_EQ(metadata_asked_by_a_check(),
              (std::vector<std::string>{"/tuf/4.root.json", "/tuf/timestamp.json"}));
}

// New root keys alone are taken at the next check, with no new timestamp needed.
TEST_F(SignedWebsite, ARootKeepingTheOnlineKeysIsFollowedAtTheNextCheck) {
    ASSERT_EQ(check_cache_error(), "(accepted c-2)");
    repo->rotate(TufRole::Root);
    EXPECT_EQ(metadata_asked_by_a_check(),
              (std::vector<std::string>{"/tuf/2.root.json", "/tuf/3.root.json", "/tuf/timestamp.json"}));
    EXPECT_EQ(trusted_text("2.root"), repo->current(TufRole::Root));
}

// A trusted document lost from the folder is fetched again; the rest stays trusted.
TEST_F(SignedWebsite, ALostDocumentIsFetchedAgain) {
    ASSERT_EQ(check_cache_error(), "(accepted c-2)");
    fs::remove(trusted_dir() / "targets.json");
    const std::string targets = "/tuf/" + std::to_string(repo->version(TufRole::Targets)) + ".targets.json";
    EXPECT_EQ(metadata_asked_by_a_check(),
              (std::vector<std::string>{"/tuf/2.root.json", "/tuf/timestamp.json", targets}));
}

// A second timestamp under the trusted version is not the publisher's next word,
// whatever it names: the trusted one stays, and its snapshot with it.
TEST_F(SignedWebsite, ATimestampOfTheTrustedVersionIsNotFollowed) {
    ASSERT_EQ(check_cache_error(), "(accepted c-2)");
    const std::string trusted = repo->current(TufRole::Timestamp);
    publish_cache("c-3");
    repo->publish();
    const std::string other = repo->sign_as(
        TufRole::Timestamp,
        timestamp_body(
            {repo->version(TufRole::Timestamp) - 1, repo->expiry(TufRole::Timestamp)},
            describe_metadata(repo->version(TufRole::Snapshot), repo->current(TufRole::Snapshot))));
    repo->serve_text(TufRole::Timestamp, other);
    EXPECT_EQ(metadata_asked_by_a_check(),
              (std::vector<std::string>{"/tuf/2.root.json", "/tuf/timestamp.json"}));
    EXPECT_EQ(check_cache_error(), "(accepted c-2)");
    EXPECT_EQ(trusted_text("timestamp"), trusted);
}

// A publication half written (a plain name already holding the new file while the
// metadata still names the old) does not reach the launcher: it fetches by hash.
TEST_F(SignedWebsite, TargetsAreFetchedByTheirSignedHash) {
    write_text(site() / kVersionPath, "c-3");
    EXPECT_EQ(check_cache_error(), "(accepted c-2)");
    EXPECT_EQ(server.count(signed_url_path(kVersionPath)), 1u);
    EXPECT_EQ(server.count("/" + std::string(kVersionPath)), 0u);
}

TEST_F(SignedWebsite, ChecksMadeMomentsApartShareOneRefresh) {
    forget_recent_refreshes();
    ASSERT_TRUE(check_cache_updates(settings, folders()).ok());
    ASSERT_TRUE(fetch_updates(settings, folders()).ok());
    EXPECT_EQ(server.count("/tuf/timestamp.json"), 1u);
}

TEST_F(SignedWebsite, LostOrDamagedLocalMetadataFallsBackToTheBuiltInRoot) {
    ASSERT_TRUE(check_cache().ok());
    for (const char* name : {"2.root.json", "timestamp.json", "snapshot.json", "targets.json"})
        write_text(trusted_dir() / name, "{\"signed\":");
    EXPECT_EQ(check_cache_error(), "(accepted c-2)");
    EXPECT_EQ(trusted_text("timestamp"), repo->current(TufRole::Timestamp));
    // Someone else's root, stored where the launcher keeps its own, is no root to it.
    testing::TufRepository stranger(sandbox() / "stranger");
    stranger.rotate(TufRole::Root);
    write_text(trusted_dir() / "2.root.json", stranger.current(TufRole::Root));
    EXPECT_EQ(check_cache_error(), "(accepted c-2)");
}

TEST_F(SignedWebsite, FollowsTheRootThroughEveryNewVersion) {
    ASSERT_TRUE(check_cache().ok());
    repo->rotate(TufRole::Root);
    repo->rotate(TufRole::Targets);
    repo->rotate(TufRole::Root);
    publish_cache("c-3");
    repo->publish();
    EXPECT_EQ(check_cache_error(), "(accepted c-3)");
    for (std::uint64_t version : {2, 3, 4})
        EXPECT_EQ(trusted_text(std::to_string(version) + ".root"), repo->history(TufRole::Root, version));
}

TEST_F(SignedWebsite, ReadsASignedVersionAsUtf8WhateverTheResponseSays) {
    server.serve("/" + std::string(kVersionPath),
                 {.body = "c-2", .content_type = "text/plain; charset=utf-16le"});
    EXPECT_EQ(check_cache_error(), "(accepted c-2)");
}

TEST_F(SignedWebsite, TheCommandHarnessTrustsTheRootItIsGiven) {
    write_text(sandbox() / "root.json", repo->first_root());
    auto run = testing::run_cli({"--website", server.origin(), "--trusted-root",
                                 (sandbox() / "root.json").string(), "invoke", "check_cache_updates"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("\"latestVersion\":\"c-2\""), std::string::npos) << run.out;
    EXPECT_EQ(trusted_text("timestamp"), repo->current(TufRole::Timestamp));
}

// An attack of the threat model: what the publisher did before it (published with
// the launcher checking as usual), what the attacker does, and the refusal it meets.
// The launcher has trusted the website and installed its cache first; a refusal
// leaves the game folder and the trusted metadata as the attack found them.
struct Attack {
    const char* name;
    std::function<void(SignedWebsite&)> before;
    std::function<void(SignedWebsite&)> attack;
    std::function<std::string(SignedWebsite&)> attempt;
    std::function<std::string(SignedWebsite&)> refusal;
};

void nothing(SignedWebsite&) {}

std::string version_refused(SignedWebsite& t, const std::string& why) {
    return "Failed to fetch cache version: " + t.refused(kVersionPath, why);
}

void publish_again(SignedWebsite& t) {
    t.publish_cache("c-3");
    t.repo->publish();
    ASSERT_EQ(t.check_cache_error(), "(accepted c-3)");
}

const Attack kAttacks[] = {
    {"ArbitraryDocument", nothing,
     [](SignedWebsite& t) { write_text(t.signed_file(kNewsPath), R"({"success":true,"updates":{}})"); },
     [](SignedWebsite& t) { return t.news_error(); },
     [](SignedWebsite& t) {
         return "Failed to fetch updates: " +
                t.refused(kNewsPath, "the document's SHA-256 is " +
                                         sha256_hex(R"({"success":true,"updates":{}})") + ", signed " +
                                         sha256_hex(SignedWebsite::kNews));
     }},
    {"TargetLargerThanSigned", nothing,
     [](SignedWebsite& t) {
         write_text(t.signed_file(kNewsPath), std::string(SignedWebsite::kNews) + "     ");
     },
     [](SignedWebsite& t) { return t.news_error(); },
     [](SignedWebsite&) {
         return "Failed to parse response: Response body exceeds the limit of " +
                std::to_string(std::string_view(SignedWebsite::kNews).size()) + " bytes";
     }},
    {"EndlessData", nothing,
     [](SignedWebsite& t) {
         // A cache the launcher holds whole asks for nothing of the archive: this one lacks a file.
         fs::remove(t.game_folder() / "data/maps.dat");
         t.server.handle(t.signed_url_path(kArchivePath), [](const httplib::Request&,
                                                             httplib::Response& response) {
             response.set_chunked_content_provider("application/zip", [](size_t, httplib::DataSink& sink) {
                 const std::string piece(64 * 1024, 'Z');
                 return sink.write(piece.data(), piece.size());
             });
         });
     },
     [](SignedWebsite& t) { return t.download_error(); },
     [](SignedWebsite&) {
         return "Failed to read download stream: Response body exceeds the expected size of " +
                std::to_string(cache_archive("c-2").size()) + " bytes";
     }},
    {"IndefiniteFreeze", nothing,
     [](SignedWebsite& t) {
         t.repo->expiry(TufRole::Timestamp) = hours_from_now(-1);
         t.repo->renew_timestamp();
     },
     [](SignedWebsite& t) { return t.check_cache_error(); },
     [](SignedWebsite& t) {
         return version_refused(t,
                                "timestamp expired on " + write_utc_time(t.repo->expiry(TufRole::Timestamp)));
     }},
    {"MixAndMatch", publish_again,
     [](SignedWebsite& t) { write_text(t.signed_file(kArchivePath), cache_archive("c-2")); },
     [](SignedWebsite& t) { return t.download_error(); },
     [](SignedWebsite& t) {
         return "Download failed: " +
                t.refused(kArchivePath, "the document's SHA-256 is " + sha256_hex(cache_archive("c-2")) +
                                            ", signed " + sha256_hex(cache_archive("c-3")));
     }},
    {"RollbackToLowerVersions", publish_again,
     [](SignedWebsite& t) { t.repo->serve_old(TufRole::Timestamp, 1); },
     [](SignedWebsite& t) { return t.check_cache_error(); },
     [](SignedWebsite& t) {
         return version_refused(t, "timestamp has version 1, older than version 2 already trusted");
     }},
    {"RollbackAcrossARestart",
     [](SignedWebsite& t) {
         t.publish_cache("c-3");
         t.repo->publish();
         write_text(t.sandbox() / "root.json", t.repo->first_root());
         auto run = testing::run_cli({"--website", t.server.origin(), "--trusted-root",
                                      (t.sandbox() / "root.json").string(), "invoke", "check_cache_updates"});
         ASSERT_EQ(run.exit_code, 0) << run.err;
     },
     [](SignedWebsite& t) {
         t.repo->serve_old(TufRole::Timestamp, 1);
         t.repo->serve_old(TufRole::Snapshot, 1);
     },
     [](SignedWebsite& t) { return t.check_cache_error(); },
     [](SignedWebsite& t) {
         return version_refused(t, "timestamp has version 1, older than version 2 already trusted");
     }},
    {"RollbackAfterTheLocalMetadataIsDeleted",
     [](SignedWebsite& t) {
         // A timestamp of an earlier publication, long since expired.
         const auto usual = t.repo->expiry(TufRole::Timestamp);
         t.repo->expiry(TufRole::Timestamp) = hours_from_now(-1);
         t.repo->renew_timestamp();
         t.repo->expiry(TufRole::Timestamp) = usual;
         publish_again(t);
     },
     [](SignedWebsite& t) {
         fs::remove_all(t.trusted_dir());
         t.repo->serve_old(TufRole::Timestamp, 2);
     },
     [](SignedWebsite& t) { return t.check_cache_error(); },
     [](SignedWebsite& t) {
         return version_refused(
             t, "timestamp expired on " +
                    write_utc_time(
                        read_timestamp(read_signed_metadata(t.repo->history(TufRole::Timestamp, 2)).value())
                            .value()
                            .header.expires));
     }},
    // With the timestamp renewed, as every few hours: an unchanged one leaves the roots unread.
    {"RootUpdateShortOfItsThreshold", nothing,
     [](SignedWebsite& t) {
         t.repo->rotate(TufRole::Root, 1);
         t.repo->renew_timestamp();
     },
     [](SignedWebsite& t) { return t.check_cache_error(); },
     [](SignedWebsite& t) {
         return version_refused(t, "root version 2: root is signed by 1 of its keys, 2 needed");
     }},
};

class ThreatModel : public SignedWebsite, public ::testing::WithParamInterface<Attack> {};

TEST_P(ThreatModel, TheAttackIsRefusedAndNothingIsWritten) {
    const Attack& attack = GetParam();
    ASSERT_EQ(check_cache_error(), "(accepted c-2)");
    ASSERT_EQ(download_error(), "(accepted)");
    attack.before(*this);
    attack.attack(*this);
    const auto game = files_under(game_folder());
    const auto trusted = files_under(trusted_dir());
    EXPECT_EQ(attack.attempt(*this), attack.refusal(*this));
    EXPECT_EQ(files_under(game_folder()), game);
    EXPECT_EQ(files_under(trusted_dir()), trusted);
}

INSTANTIATE_TEST_SUITE_P(Attacks, ThreatModel, ::testing::ValuesIn(kAttacks),
                         [](const auto& info) { return std::string(info.param.name); });

// A target hashed with SHA-512 alone leaves the rest of the targets readable; only
// that document, which the launcher checks by SHA-256, is refused.
TEST_F(SignedWebsite, ATargetWithoutSha256IsRefusedAlone) {
    TargetFile& news = repo->targets().at(kNewsPath);
    news.sha512 = sha512_hex(kNews);
    news.sha256.reset();
    repo->publish();
    EXPECT_EQ(news_error(),
              "Failed to fetch updates: " +
                  refused(kNewsPath, "the target " + std::string(kNewsPath) + " has no SHA-256"));
    EXPECT_EQ(check_cache_error(), "(accepted c-2)");
}

// Answers the path with data that never ends, as fast as the launcher takes it.
void serve_endless(testing::TestServer& server, const std::string& path) {
    server.handle(path, [](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("application/octet-stream",
                                              [](size_t, httplib::DataSink& sink) {
                                                  const std::string piece(64 * 1024, 'Z');
                                                  return sink.write(piece.data(), piece.size());
                                              });
    });
}

// Whoever holds an online key signs any length for a document; the launcher still
// reads no more of it than its own bound for that kind of document.
TEST_F(SignedWebsite, ASignedLengthNeverRaisesTheLaunchersOwnBound) {
    ASSERT_EQ(check_cache_error(), "(accepted c-2)");
    struct Case {
        const char* name;
        std::function<void()> sign;
        std::function<std::string()> attempt;
        std::function<std::string()> refusal;
    } cases[] = {
        {"targets saying the news is 3 GiB",
         [&] {
             repo->targets().at(kNewsPath).length = std::uint64_t{3} << 30;
             repo->publish();
             serve_endless(server, signed_url_path(kNewsPath));
         },
         [&] { return news_error(); },
         [] { return std::string("Failed to parse response: Response body exceeds the limit of 8 MiB"); }},
        {"a timestamp saying the snapshot is 4 GiB",
         [&] {
             const std::uint64_t snapshot = repo->version(TufRole::Snapshot) + 1;
             serve_endless(server, "/tuf/" + std::to_string(snapshot) + ".snapshot.json");
             repo->serve_text(TufRole::Timestamp,
                              repo->sign_as(TufRole::Timestamp,
                                            timestamp_body({repo->version(TufRole::Timestamp) + 1,
                                                            repo->expiry(TufRole::Timestamp)},
                                                           MetaFile{snapshot, std::uint64_t{4} << 30, {}})));
         },
         [&] { return check_cache_error(); },
         [&] {
             return version_refused(*this, "cannot fetch " +
                                               std::to_string(repo->version(TufRole::Snapshot) + 1) +
                                               ".snapshot.json: Response body exceeds the limit of " +
                                               std::to_string(kSnapshotMetadataLimit) + " bytes");
         }},
    };
    for (const Case& c : cases) {
        c.sign();
        EXPECT_EQ(c.attempt(), c.refusal()) << c.name;
    }
}

// Whoever kept the online keys the publisher has retired can withhold the newer roots
// from a launcher that has never read them (a fresh install, a cleared folder): built
// with the first root it would take what those keys sign; built with the newest root,
// as the publishing tool keeps it, it refuses them.
TEST_F(SignedWebsite, AFreshInstallBuiltWithTheNewestRootRefusesRetiredKeys) {
    testing::TufRepository attacker = *repo;
    for (TufRole role : {TufRole::Timestamp, TufRole::Snapshot, TufRole::Targets}) repo->rotate(role);
    publish_cache("c-3");
    repo->publish();
    const std::string newest = repo->current(TufRole::Root);
    attacker.add_document(kVersionPath, "evil");
    attacker.add_document(kArchivePath, cache_archive("evil"));
    attacker.publish();
    for (int version = 2; version <= 4; ++version)
        fs::remove(site() / "tuf" / (std::to_string(version) + ".root.json"));
    struct Case {
        std::string built_with;
        std::string root;
        std::string outcome;
    } cases[] = {
        {"the first root", repo->first_root(), "(accepted evil)"},
        {"the newest root", newest, version_refused(*this, "timestamp is signed by 0 of its keys, 1 needed")},
    };
    for (const Case& c : cases) {
        fs::remove_all(trusted_dir());
        settings.tuf_root = c.root;
        EXPECT_EQ(check_cache_error(), c.outcome) << c.built_with;
    }
}

// A stalled metadata request ends at a check's bound even in a download, whose own
// requests may take ten minutes, and the command does not try the refresh again.
TEST_F(SignedWebsite, AStalledRefreshEndsAtTheMetadataBoundOnce) {
    server.handle("/tuf/timestamp.json", [](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("application/json", [](size_t, httplib::DataSink& sink) {
            std::this_thread::sleep_for(1s);
            return sink.write("{", 1);
        });
    });
    const auto started = std::chrono::steady_clock::now();
    const std::string error = download_error();
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_TRUE(
        error.starts_with("Download failed: " + refused(kArchivePath, "cannot fetch timestamp.json: ")))
        << error;
    EXPECT_LT(took, 30s);
    EXPECT_EQ(server.count("/tuf/timestamp.json"), 1u);
}

// Whoever holds the timestamp key signs a version far ahead; the launcher cannot tell
// it from a real one, and then refuses the publisher's own as a rollback until the
// publisher gives the timestamp a new key in a new root.
TEST_F(SignedWebsite, AFastForwardedTimestampIsRecoveredByRotatingItsKey) {
    ASSERT_EQ(check_cache_error(), "(accepted c-2)");
    const std::uint64_t far_ahead = std::uint64_t{1} << 62;
    repo->serve_text(TufRole::Timestamp,
                     repo->sign_as(TufRole::Timestamp,
                                   timestamp_body({far_ahead, repo->expiry(TufRole::Timestamp)},
                                                  describe_metadata(1, repo->current(TufRole::Snapshot)))));
    ASSERT_EQ(check_cache_error(), "(accepted c-2)");
    repo->renew_timestamp();
    EXPECT_EQ(check_cache_error(),
              version_refused(*this, "timestamp has version 2, older than version " +
                                         std::to_string(far_ahead) + " already trusted"));
    repo->rotate(TufRole::Timestamp);
    publish_cache("c-3");
    repo->publish();
    EXPECT_EQ(check_cache_error(), "(accepted c-3)");
    EXPECT_EQ(trusted_text("timestamp"), repo->current(TufRole::Timestamp));
}

// Whoever took the online keys can publish until the publisher signs a new root with
// the offline keys; from then on what the old keys sign is refused.
TEST_F(SignedWebsite, ACompromisedOnlineKeyIsShutOutByARootRotation) {
    ASSERT_EQ(check_cache_error(), "(accepted c-2)");
    const std::string forged_timestamp = repo->sign_as(
        TufRole::Timestamp, timestamp_body({50, repo->expiry(TufRole::Timestamp)},
                                           describe_metadata(1, repo->current(TufRole::Snapshot))));
    for (TufRole role : {TufRole::Timestamp, TufRole::Snapshot, TufRole::Targets}) repo->rotate(role);
    publish_cache("c-3");
    repo->publish();
    repo->serve_text(TufRole::Timestamp, forged_timestamp);
    EXPECT_EQ(check_cache_error(), version_refused(*this, "timestamp is signed by 0 of its keys, 1 needed"));
    // The new root is the publisher's and stays trusted; what the old keys signed goes.
    EXPECT_EQ(trusted_text("4.root"), repo->current(TufRole::Root));
    EXPECT_FALSE(fs::exists(trusted_dir() / "timestamp.json"));
    repo->renew_timestamp();
    EXPECT_EQ(check_cache_error(), "(accepted c-3)");
}

// The index is a target like the others: the launcher fetches only the entries it
// lacks through a signed index, and takes the archive whole rather than use one that is
// not the signed one.
TEST_F(SignedWebsite, AnIndexIsUsedOnlyAsSigned) {
    // The Range headers of the requests for the current archive's signed copy.
    auto archive_ranges = [&](std::size_t from) {
        std::vector<std::string> ranges;
        const auto requests = server.requests();
        for (std::size_t at = from; at < requests.size(); ++at)
            if (requests[at].path == signed_url_path(kArchivePath))
                ranges.push_back(requests[at].header("Range"));
        return ranges;
    };
    forget_recent_refreshes();
    fs::remove_all(game_folder());
    fs::create_directories(game_folder());
    std::size_t before = server.requests().size();
    ASSERT_EQ(download_error(), "(accepted)");
    const auto ranges = archive_ranges(before);
    ASSERT_FALSE(ranges.empty());
    for (const std::string& range : ranges) EXPECT_TRUE(range.starts_with("bytes=")) << range;

    publish_cache("c-3");
    repo->publish();
    std::string index = read_text(signed_file(kIndexPath));
    // The archive's size changes by one in its last digit; the index keeps its signed length.
    const std::size_t digit = index.find_first_of(",}", index.find("\"size\":")) - 1;
    index[digit] = index[digit] == '9' ? '8' : static_cast<char>(index[digit] + 1);
    write_text(signed_file(kIndexPath), index);
    before = server.requests().size();
    ASSERT_EQ(download_error(), "(accepted)");
    EXPECT_EQ(read_text(game_folder() / "cache_version.txt"), "c-3");
    EXPECT_EQ(archive_ranges(before), std::vector<std::string>{""}) << "the archive comes whole, once";
    const std::string log = read_text(local_dir() / "launcher.log");
    EXPECT_NE(log.find("Cache index not used, downloading the whole archive: " +
                       refused(kIndexPath, "the document's SHA-256 is ")),
              std::string::npos)
        << log;
}

}  // namespace
}  // namespace morvane
