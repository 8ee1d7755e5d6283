#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <limits>
#include <set>

#include "cache_archive.h"
#include "core/json.h"
#include "core/version.h"
#include "crypto/sha256.h"
#include "support/cli_runner.h"
#include "support/sandbox.h"
#include "support/test_server.h"
#include "trust/tuf_metadata.h"
#include "trust/tuf_metadata_writer.h"
#include "trust/utc_time.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_text;
using testing::write_text;

// A website tree kept as a repository with morvane-publish, served on loopback, and a
// launcher (morvane-cli) that trusts the repository's first root.
class RepositoryPublish : public testing::SandboxedHomeTest {
protected:
    void SetUp() override {
        SandboxedHomeTest::SetUp();
        m_site = sandbox() / "site";
        m_inputs = sandbox() / "inputs";
        write_text(m_inputs / "jar-content/Main.class", "not really a class");
        ASSERT_TRUE(
            publish::write_cache_archive(m_inputs / "jar-content", "ignored", m_inputs / "client.jar").ok());
        write_text(m_inputs / "cache/data/maps.dat", std::string(5000, 'm'));
        write_text(m_inputs / "news.json", R"({"success":true,"updates":[]})");
        write_text(m_inputs / "setup.exe", "MZ" + std::string(4000, '\x01'));
        m_server.serve_folder("/", m_site);
    }

    fs::path online_keys() const { return sandbox() / "keys/online"; }
    fs::path root_keys() const { return sandbox() / "keys/root"; }
    fs::path metadata(const std::string& name) const { return m_site / "tuf" / name; }

    testing::CliRun run_publish(std::vector<std::string> words) {
        words.insert(words.begin(), {"--out", m_site.string()});
        return testing::run_program(MORVANE_PUBLISH_PATH, words);
    }

    void init(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> words = {"init", "--keys", online_keys().string(), "--root-keys",
                                          root_keys().string()};
        words.insert(words.end(), extra.begin(), extra.end());
        auto run = run_publish(words);
        ASSERT_EQ(run.exit_code, 0) << run.err;
    }

    // Publishes every document the launcher reads as targets of the repository.
    void publish_all(const std::string& client_version = "2.0.1") {
        const std::vector<std::vector<std::string>> commands = {
            {"client", "--jar", (m_inputs / "client.jar").string(), "--version", client_version},
            {"cache", "--dir", (m_inputs / "cache").string(), "--version", "c-7"},
            {"news", "--from", (m_inputs / "news.json").string()},
            {"launcher", "--installer", (m_inputs / "setup.exe").string(), "--version", "9.9.9", "--base",
             m_server.origin()},
            {"config", "--base", m_server.origin()},
        };
        for (auto words : commands) {
            words.insert(words.end(), {"--keys", online_keys().string()});
            auto run = run_publish(words);
            ASSERT_EQ(run.exit_code, 0) << words[0] << ": " << run.err;
        }
    }

    Json invoke(const std::string& name, const std::string& args = "{}", bool trusted = true) {
        std::vector<std::string> words = {"--website", m_server.origin(), "--download-host",
                                          "127.0.0.1:" + std::to_string(m_server.port())};
        if (trusted) words.insert(words.end(), {"--trusted-root", metadata("1.root.json").string()});
        words.insert(words.end(), {"invoke", name, args});
        auto run = testing::run_cli(words);
        auto line = parse_json(run.out);
        EXPECT_TRUE(line.ok()) << name << ": " << run.out << run.err;
        return line.ok() ? *line : Json();
    }

    // What the metadata of a role says of itself.
    MetadataHeader header(TufRole role, const std::string& name) const {
        auto document = read_signed_metadata(read_text(metadata(name))).value();
        switch (role) {
            case TufRole::Timestamp:
                return read_timestamp(document).value().header;
            case TufRole::Snapshot:
                return read_snapshot(document).value().header;
            case TufRole::Targets:
                return read_targets(document).value().header;
            case TufRole::Root:
                return read_root(document).value().header;
        }
        return {};
    }
    std::uint64_t timestamp_version() const { return header(TufRole::Timestamp, "timestamp.json").version; }

    // The targets the current timestamp leads to.
    TargetsMetadata current_targets() const {
        auto timestamp =
            read_timestamp(read_signed_metadata(read_text(metadata("timestamp.json"))).value()).value();
        auto snapshot =
            read_snapshot(read_signed_metadata(read_text(metadata(std::to_string(timestamp.snapshot.version) +
                                                                  ".snapshot.json")))
                              .value())
                .value();
        const auto version = snapshot.meta.at("targets.json").version;
        return read_targets(
                   read_signed_metadata(read_text(metadata(std::to_string(version) + ".targets.json")))
                       .value())
            .value();
    }

    testing::TestServer m_server;
    fs::path m_site;
    fs::path m_inputs;
};

TEST_F(RepositoryPublish, APublishedRepositoryIsAcceptedEndToEnd) {
    init();
    publish_all();
    Json update = invoke("check_for_updates")["ok"];
    ASSERT_EQ(update["updateAvailable"], true) << update;
    const Json done = {{"ok", nullptr}};
    EXPECT_EQ(invoke("download_update", dump_compact(Json{{"updateInfo", update}})), done);
    EXPECT_EQ(read_text(local_dir() / "client.jar"), read_text(m_inputs / "client.jar"));
    EXPECT_EQ(invoke("check_for_updates")["ok"]["updateAvailable"], false);
    EXPECT_EQ(invoke("check_cache_updates")["ok"]["updateAvailable"], true);
    EXPECT_EQ(invoke("download_cache"), done);
    EXPECT_EQ(read_text(game_folder() / "data/maps.dat"), std::string(5000, 'm'));
    EXPECT_EQ(invoke("fetch_updates")["ok"], parse_json(read_text(m_inputs / "news.json")).value());
    Json launcher = invoke("check_launcher_updates")["ok"];
    EXPECT_EQ(launcher["latestVersion"], "9.9.9") << launcher;
    // Every document the launcher fetched is a target of the signed metadata, fetched
    // under its name prefixed by the SHA-256 signed for it.
    std::set<std::string> fetched;
    const auto targets = current_targets().targets;
    for (const auto& address : m_server.paths()) {
        if (address.starts_with("/tuf/")) continue;
        const fs::path path(address.substr(1));
        const std::string name = path.filename().string();
        ASSERT_GT(name.size(), 65u) << address;
        const std::string target = (path.parent_path() / name.substr(65)).generic_string();
        ASSERT_TRUE(targets.contains(target)) << address;
        EXPECT_EQ(name.substr(0, 64), *targets.at(target).sha256) << address;
        fetched.insert(target);
    }
    EXPECT_TRUE(fetched.contains("download/standalone/2.0.1"));
    EXPECT_TRUE(fetched.contains("api/launcher/config"));
}

TEST_F(RepositoryPublish, InitMakesPrivateKeysAndNeverReplacesThem) {
    init({"--root-count", "3", "--threshold", "2"});
    const auto root = read_root(read_signed_metadata(read_text(metadata("1.root.json"))).value()).value();
    EXPECT_EQ(root.roles.at(TufRole::Root).key_ids.size(), 3u);
    EXPECT_EQ(root.roles.at(TufRole::Root).threshold, 2u);
    EXPECT_TRUE(root.consistent_snapshot);
    for (const fs::path& key :
         {root_keys() / "root-1.key", root_keys() / "root-3.key", online_keys() / "timestamp.key",
          online_keys() / "snapshot.key", online_keys() / "targets.key"})
        EXPECT_EQ(fs::status(key).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write)
            << key;
    const std::string timestamp_key = read_text(online_keys() / "timestamp.key");
    const std::string first_root = read_text(metadata("1.root.json"));
    fs::remove_all(m_site);
    auto again = run_publish(
        {"init", "--keys", online_keys().string(), "--root-keys", (sandbox() / "other").string()});
    EXPECT_EQ(again.exit_code, 1);
    EXPECT_NE(again.err.find("timestamp.key exists; a private key is never replaced"), std::string::npos)
        << again.err;
    EXPECT_EQ(read_text(online_keys() / "timestamp.key"), timestamp_key);
    EXPECT_FALSE(fs::exists(sandbox() / "other"));
}

TEST_F(RepositoryPublish, RefusesMalformedRepositoryCommands) {
    const std::string keys = online_keys().string();
    const std::string roots = root_keys().string();
    struct Case {
        std::vector<std::string> words;
        int exit_code;
    } cases[] = {
        {{"init", "--keys", keys}, 2},
        {{"init", "--root-keys", roots}, 2},
        {{"init", "--keys", keys, "--root-keys", roots, "--root-count", "2", "--threshold", "3"}, 1},
        {{"init", "--keys", keys, "--root-keys", roots, "--threshold", "0"}, 2},
        {{"init", "--keys", keys, "--root-keys", roots, "--expires-days", "0"}, 2},
        {{"timestamp"}, 2},
        {{"timestamp", "--keys", keys}, 1},
        {{"rotate", "--keys", keys, "--root-keys", roots, "--role", "root"}, 2},
        {{"client", "--jar", (m_inputs / "client.jar").string(), "--version", "1", "--keys", keys}, 1},
    };
    for (const auto& c : cases) {
        auto run = run_publish(c.words);
        EXPECT_EQ(run.exit_code, c.exit_code) << c.words[0] << " " << c.words.size() << ": " << run.err;
        EXPECT_FALSE(fs::exists(metadata("1.root.json")));
        EXPECT_FALSE(fs::exists(online_keys() / "timestamp.key"));
    }
}

TEST_F(RepositoryPublish, TheTimestampCommandRenewsOnlyTheTimestampForADay) {
    init();
    publish_all();
    const auto snapshot_before = read_text(metadata("timestamp.json"));
    const std::uint64_t before = timestamp_version();
    auto run = run_publish({"timestamp", "--keys", online_keys().string()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(timestamp_version(), before + 1);
    const auto timestamp =
        read_timestamp(read_signed_metadata(read_text(metadata("timestamp.json"))).value()).value();
    const auto old = read_timestamp(read_signed_metadata(snapshot_before).value()).value();
    EXPECT_EQ(timestamp.snapshot.version, old.snapshot.version);
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    EXPECT_GT(timestamp.header.expires, now + 23h);
    EXPECT_LE(timestamp.header.expires, now + 24h + 1min);
    EXPECT_EQ(invoke("fetch_updates")["ok"]["success"], true);
}

// The tool's versions come from metadata its own keys signed: a file planted in the
// tree, or a version at the end of its range, stops it rather than steering it.
TEST_F(RepositoryPublish, VersionsComeOnlyFromTheToolsOwnMetadataAndNeverWrap) {
    init();
    publish_all();
    const auto key = PublisherSigningKey::parse(read_text(online_keys() / "timestamp.key")).value();
    const auto stranger = PublisherSigningKey::generate().value();
    const auto far = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) + 24h;
    const std::uint64_t last = std::numeric_limits<std::uint64_t>::max();
    const MetaFile snapshot =
        read_timestamp(read_signed_metadata(read_text(metadata("timestamp.json"))).value()).value().snapshot;
    auto timestamp_by = [&](const PublisherSigningKey& signer, std::uint64_t version) {
        return sign_metadata(timestamp_body({version, far}, snapshot), {&signer}).value();
    };
    write_text(metadata("timestamp.json"), timestamp_by(stranger, last));
    auto planted = run_publish({"timestamp", "--keys", online_keys().string()});
    EXPECT_EQ(planted.exit_code, 1);
    EXPECT_NE(planted.err.find(
                  "timestamp.json is not the publisher's: timestamp is signed by 0 of its keys, 1 needed"),
              std::string::npos)
        << planted.err;
    write_text(metadata("timestamp.json"), timestamp_by(key, last));
    auto at_the_end = run_publish({"timestamp", "--keys", online_keys().string()});
    EXPECT_EQ(at_the_end.exit_code, 1);
    EXPECT_NE(at_the_end.err.find("the timestamp version " + std::to_string(last) +
                                  " cannot grow; rotate the role's key to start it again"),
              std::string::npos)
        << at_the_end.err;
    EXPECT_EQ(timestamp_version(), last);
    // Rotating the timestamp key starts its versions again, and launchers follow.
    auto rotated = run_publish({"rotate", "--keys", online_keys().string(), "--root-keys",
                                root_keys().string(), "--role", "timestamp"});
    ASSERT_EQ(rotated.exit_code, 0) << rotated.err;
    EXPECT_EQ(timestamp_version(), 1u);
    EXPECT_EQ(read_text(online_keys() / "timestamp.key.retired-1"), key.private_pem());
    EXPECT_EQ(invoke("fetch_updates"), (Json{{"ok", parse_json(read_text(m_inputs / "news.json")).value()}}));
}

TEST_F(RepositoryPublish, RotatingKeysIsFollowedByLaunchersThatTrustTheFirstRoot) {
    init({"--root-count", "2", "--threshold", "2"});
    publish_all();
    EXPECT_EQ(invoke("fetch_updates")["ok"]["success"], true);
    for (const char* role : {"targets", "snapshot"}) {
        auto rotated = run_publish({"rotate", "--keys", online_keys().string(), "--root-keys",
                                    root_keys().string(), "--role", role});
        ASSERT_EQ(rotated.exit_code, 0) << rotated.err;
    }
    auto new_root = run_publish(
        {"rotate", "--keys", online_keys().string(), "--root-keys", root_keys().string(), "--new-root-keys",
         (sandbox() / "keys/root-2").string(), "--root-count", "3", "--threshold", "2"});
    ASSERT_EQ(new_root.exit_code, 0) << new_root.err;
    EXPECT_EQ(header(TufRole::Root, "4.root.json").version, 4u);
    EXPECT_EQ(invoke("check_cache_updates")["ok"]["latestVersion"], "c-7");
    EXPECT_EQ(read_text(local_dir() / "tuf/4.root.json"), read_text(metadata("4.root.json")));
    // The old root keys no longer sign a root; the new ones do.
    auto old_keys =
        run_publish({"rotate", "--keys", online_keys().string(), "--root-keys", root_keys().string()});
    EXPECT_EQ(old_keys.exit_code, 1);
    EXPECT_NE(old_keys.err.find("cannot sign a new root: root is signed by 0 of its keys, 2 needed"),
              std::string::npos)
        << old_keys.err;
    auto renewed = run_publish(
        {"rotate", "--keys", online_keys().string(), "--root-keys", (sandbox() / "keys/root-2").string()});
    ASSERT_EQ(renewed.exit_code, 0) << renewed.err;
    EXPECT_EQ(invoke("fetch_updates")["ok"]["success"], true);
    // A root that keeps every key is followed at once too: the tool signs a timestamp with it.
    EXPECT_EQ(read_text(local_dir() / "tuf/5.root.json"), read_text(metadata("5.root.json")));
    // The newest root is always root.json too, the one builds take, and rotating says so.
    EXPECT_EQ(read_text(metadata("root.json")), read_text(metadata("5.root.json")));
    EXPECT_NE(renewed.out.find("a new root is in " + metadata("root.json").string() +
                               "; build launchers with it from now on"),
              std::string::npos)
        << renewed.out;
}

TEST_F(RepositoryPublish, DocumentsOutsideTheTargetsAreRefusedAndChangeNothing) {
    init();
    publish_all();
    ASSERT_EQ(invoke("check_for_updates")["ok"]["version"], "2.0.1");
    const fs::path pristine = sandbox() / "pristine";
    fs::copy(m_site, pristine, fs::copy_options::recursive);
    const std::string trusted = read_text(local_dir() / "tuf/timestamp.json");
    auto refusal = [&](const std::string& prefix, const std::string& path) {
        return prefix + ": Signature check failed for " + m_server.url(path) + ": ";
    };
    // The copy the launcher fetches: the one named by the signed SHA-256.
    auto fetched = [&](const std::string& document) {
        const fs::path plain = m_site / document;
        return plain.parent_path() /
               (sha256_hex(read_text(pristine / document)) + "." + plain.filename().string());
    };
    auto flip_byte_at = [&](const std::string& document, std::size_t at) {
        std::string bytes = read_text(fetched(document));
        bytes[at] ^= 0x01;
        write_text(fetched(document), bytes);
    };
    auto flip_byte = [&](const std::string& document) {
        flip_byte_at(document, fs::file_size(fetched(document)) / 2);
    };
    // Inside an entry's stored bytes, which the launcher fetches whether it takes the
    // archive whole or entry by entry.
    auto flip_entry_byte = [&](const std::string& archive, const std::string& entry) {
        auto index = parse_json(read_text(m_site / (archive + ".index.json")));
        ASSERT_TRUE(index.ok());
        for (const Json& indexed : (*index)["entries"])
            if (indexed["name"] == entry)
                flip_byte_at(archive, indexed["dataOffset"].get<std::size_t>() +
                                          indexed["compressedSize"].get<std::size_t>() / 2);
    };
    auto digests = [&](const std::string& document) {
        return "the document's SHA-256 is " + sha256_hex(read_text(fetched(document))) + ", signed " +
               sha256_hex(read_text(pristine / document));
    };
    struct Case {
        const char* name;
        std::function<void()> tamper;
        const char* command;
        std::function<std::string()> error;
    } cases[] = {
        {"a flipped byte in the manifest", [&] { flip_byte("manifest.json"); }, "check_for_updates",
         [&] { return refusal("Failed to fetch manifest", "/manifest.json") + digests("manifest.json"); }},
        {"a flipped byte in the cache archive",
         [&] { flip_entry_byte("download/morvane/cache.zip", "data/maps.dat"); }, "download_cache",
         [&] {
             return refusal("Download failed", "/download/morvane/cache.zip") +
                    digests("download/morvane/cache.zip");
         }},
        {"a document written without the keys",
         [&] { write_text(fetched("api/updates/latest"), R"({"success":false,"updates":[1]})"); },
         "fetch_updates",
         [&] {
             return refusal("Failed to fetch updates", "/api/updates/latest") +
                    "the document has 31 bytes, signed " +
                    std::to_string(fs::file_size(pristine / "api/updates/latest"));
         }},
        {"no timestamp", [&] { fs::remove(metadata("timestamp.json")); }, "check_cache_updates",
         [&] {
             return refusal("Failed to fetch cache version", "/download/morvane/cache_version.txt") +
                    "cannot fetch timestamp.json: HTTP 404 Not Found";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_site);
        fs::copy(pristine, m_site, fs::copy_options::recursive);
        c.tamper();
        const Json refused = {{"error", c.error()}};
        EXPECT_EQ(invoke(c.command), refused);
        EXPECT_EQ(read_text(local_dir() / "tuf/timestamp.json"), trusted);
        EXPECT_FALSE(fs::exists(local_dir() / "client.jar"));
        EXPECT_FALSE(fs::exists(game_folder() / "cache_version.txt"));
    }
}

// What the launcher does with a refused document is what it does with one it could not
// fetch: the built-in addresses for the configuration, no update for the launcher.
TEST_F(RepositoryPublish, UnsignedConfigurationAndLauncherDocumentsAreAsUnavailable) {
    init();
    publish_all();
    // A configuration that would move the manifest, published without the keys.
    auto run = run_publish(
        {"config", "--base", m_server.origin(), "--manifest-url", m_server.url("/elsewhere.json")});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // And a launcher document replaced where the launcher fetches it, by its signed hash.
    const fs::path manifest = m_site / "download/launcher/manifest.json";
    write_text(manifest.parent_path() / (sha256_hex(read_text(manifest)) + ".manifest.json"),
               R"({"version":"99.0.0"})");
    EXPECT_EQ(invoke("check_for_updates")["ok"]["version"], "2.0.1");
    EXPECT_EQ(m_server.count("/elsewhere.json"), 0u);
    Json launcher = invoke("check_launcher_updates")["ok"];
    EXPECT_EQ(launcher["updateAvailable"], false) << launcher;
    EXPECT_EQ(launcher["latestVersion"], kLauncherVersion);
}

TEST_F(RepositoryPublish, WithoutATrustedRootAnUnsignedTreeIsUsedAsItComes) {
    ASSERT_EQ(
        run_publish({"client", "--jar", (m_inputs / "client.jar").string(), "--version", "3.1"}).exit_code,
        0);
    EXPECT_FALSE(fs::exists(m_site / "tuf"));
    EXPECT_EQ(invoke("check_for_updates", "{}", false)["ok"]["version"], "3.1");
    for (const auto& path : m_server.paths()) EXPECT_FALSE(path.starts_with("/tuf/")) << path;
    EXPECT_FALSE(fs::exists(local_dir() / "tuf"));
}

}  // namespace
}  // namespace morvane
