#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>

#include "cache_archive.h"
#include "core/base64.h"
#include "core/json.h"
#include "signing.h"
#include "support/cli_runner.h"
#include "support/sandbox.h"
#include "support/test_server.h"
#include "updates/sha256.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_text;
using testing::write_text;

// A website tree published and signed with morvane-publish, served on loopback, and a
// launcher (morvane-cli) that trusts the keys a test names.
class SignedPublish : public testing::SandboxedHomeTest {
protected:
    void SetUp() override {
        SandboxedHomeTest::SetUp();
        m_site = sandbox() / "site";
        m_inputs = sandbox() / "inputs";
        for (const char* name : {"first", "second", "stranger"})
            ASSERT_EQ(run_publish({"keygen", "--out", key_dir(name).string()}).exit_code, 0);
        write_text(m_inputs / "jar-content/Main.class", "not really a class");
        ASSERT_TRUE(
            publish::write_cache_archive(m_inputs / "jar-content", "ignored", m_inputs / "client.jar").ok());
        write_text(m_inputs / "cache/data/maps.dat", std::string(5000, 'm'));
        write_text(m_inputs / "news.json", R"({"success":true,"updates":[]})");
        write_text(m_inputs / "setup.exe", "MZ" + std::string(4000, '\x01'));
        m_server.serve_folder("/", m_site);
    }

    fs::path key_dir(const std::string& name) const { return sandbox() / "keys" / name; }
    std::string private_key(const std::string& name) const {
        return (key_dir(name) / "publisher.key").string();
    }
    std::string public_key(const std::string& name) const {
        return (key_dir(name) / "publisher.pub").string();
    }

    testing::CliRun run_publish(const std::vector<std::string>& words) {
        return testing::run_program(MORVANE_PUBLISH_PATH, words);
    }

    // Publishes every document the launcher reads, signed with the named key.
    void publish_all(const std::string& key, const std::string& client_version = "2.0.1") {
        const std::vector<std::string> sign = {"--sign-key", private_key(key)};
        const std::vector<std::vector<std::string>> commands = {
            {"client", "--jar", (m_inputs / "client.jar").string(), "--version", client_version},
            {"cache", "--dir", (m_inputs / "cache").string(), "--version", "c-7"},
            {"news", "--from", (m_inputs / "news.json").string()},
            {"launcher", "--installer", (m_inputs / "setup.exe").string(), "--version", "9.9.9", "--base",
             m_server.origin()},
            {"config", "--base", m_server.origin()},
        };
        for (auto words : commands) {
            words.insert(words.begin(), {"--out", m_site.string()});
            words.insert(words.end(), sign.begin(), sign.end());
            auto run = run_publish(words);
            ASSERT_EQ(run.exit_code, 0) << words[2] << ": " << run.err;
        }
    }

    // Signs one document of the tree with terms the publisher would never choose, as an
    // attacker replaying an old envelope or a clock far ahead would present them.
    void sign_with_terms(const std::string& document, std::uint64_t serial,
                         std::chrono::sys_seconds expires) {
        auto key = publish::load_signing_key(private_key("first"));
        ASSERT_TRUE(key.ok()) << key.error();
        ASSERT_TRUE(publish::sign_documents(m_site, {m_site / document}, *key, {serial, expires}).ok());
    }

    Json invoke(const std::vector<std::string>& keys, const std::string& name,
                const std::string& args = "{}") {
        // The tree's launcher release is a Windows installer, which only the Windows entry offers.
        std::vector<std::string> words = {
            "--website",           m_server.origin(),
            "--download-host",     "127.0.0.1:" + std::to_string(m_server.port()),
            "--launcher-platform", "windows"};
        for (const auto& key : keys) words.insert(words.end(), {"--publisher-key", public_key(key)});
        words.insert(words.end(), {"invoke", name, args});
        auto run = testing::run_cli(words);
        auto line = parse_json(run.out);
        EXPECT_TRUE(line.ok()) << name << ": " << run.out << run.err;
        return line.ok() ? *line : Json();
    }

    std::string serials() const {
        auto path = local_dir() / "publisher_serials.json";
        return fs::exists(path) ? read_text(path) : "";
    }

    testing::TestServer m_server;
    fs::path m_site;
    fs::path m_inputs;
};

TEST_F(SignedPublish, ASignedTreeIsAcceptedEndToEnd) {
    publish_all("first");
    const std::vector<std::string> keys = {"first"};
    Json update = invoke(keys, "check_for_updates")["ok"];
    ASSERT_EQ(update["updateAvailable"], true) << update;
    const Json done = {{"ok", nullptr}};
    EXPECT_EQ(invoke(keys, "download_update", dump_compact(Json{{"updateInfo", update}})), done);
    EXPECT_EQ(read_text(local_dir() / "client.jar"), read_text(m_inputs / "client.jar"));
    EXPECT_EQ(invoke(keys, "check_for_updates")["ok"]["updateAvailable"], false);

    EXPECT_EQ(invoke(keys, "check_cache_updates")["ok"]["updateAvailable"], true);
    EXPECT_EQ(invoke(keys, "download_cache"), done);
    EXPECT_EQ(read_text(game_folder() / "data/maps.dat"), std::string(5000, 'm'));
    EXPECT_EQ(invoke(keys, "check_cache_updates")["ok"]["updateAvailable"], false);

    EXPECT_EQ(invoke(keys, "fetch_updates")["ok"], parse_json(read_text(m_inputs / "news.json")).value());
    Json launcher = invoke(keys, "check_launcher_updates")["ok"];
    EXPECT_EQ(launcher["updateAvailable"], true) << launcher;
    EXPECT_EQ(launcher["latestVersion"], "9.9.9");
    // Every document was vouched for by its envelope; the client itself is vouched for
    // by the digest in the signed manifest.
    std::set<std::string> vouched;
    for (const auto& path : m_server.paths())
        if (path.ends_with(".sig")) vouched.insert(path.substr(0, path.size() - 4));
    EXPECT_EQ(vouched,
              (std::set<std::string>{"/api/launcher/config", "/manifest.json",
                                     "/download/morvane/cache_version.txt", "/download/morvane/cache.zip",
                                     "/api/updates/latest", "/download/launcher/manifest.json"}));
}

TEST_F(SignedPublish, EachUnvouchedDocumentIsRefusedAndChangesNothing) {
    publish_all("first", "2.0.2");
    // An older publication of the client, kept by whoever would serve it again later.
    sign_with_terms("manifest.json", 1,
                    std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) + 24h);
    const std::string old_manifest = read_text(m_site / "manifest.json");
    const std::string old_envelope = read_text(m_site / "manifest.json.sig");
    publish_all("first", "2.0.3");
    ASSERT_EQ(invoke({"first"}, "check_for_updates")["ok"]["version"], "2.0.3");
    const std::string seen = serials();
    const fs::path pristine = sandbox() / "pristine";
    fs::copy(m_site, pristine, fs::copy_options::recursive);

    auto refusal = [&](const std::string& prefix, const std::string& path) {
        return prefix + ": Signature check failed for " + m_server.url(path) + ": ";
    };
    const std::string manifest = refusal("Failed to fetch manifest", "/manifest.json");
    const std::string version =
        refusal("Failed to fetch cache version", "/download/morvane/cache_version.txt");
    const std::string archive = refusal("Download failed", "/download/morvane/cache.zip");
    const std::string news = refusal("Failed to fetch updates", "/api/updates/latest");
    auto flip_byte = [&](const std::string& document) {
        std::string bytes = read_text(m_site / document);
        bytes[bytes.size() / 2] ^= 0x01;
        write_text(m_site / document, bytes);
    };
    auto digests = [&](const std::string& document) {
        return "the document's SHA-256 is " + sha256_hex(read_text(m_site / document)) + ", signed " +
               sha256_hex(read_text(pristine / document));
    };
    // The statement rewritten to a later serial, the signature left as it was.
    auto raise_serial = [&](const std::string& document) {
        Json envelope = parse_json(read_text(m_site / (document + ".sig"))).value();
        Json statement = parse_json(base64_decode(envelope["payload"].get<std::string>()).value()).value();
        statement["serial"] = statement["serial"].get<std::uint64_t>() + 1;
        envelope["payload"] = base64_encode(dump_pretty(statement));
        write_text(m_site / (document + ".sig"), dump_pretty(envelope));
    };
    const std::string error_page = "<!DOCTYPE html><title>Not here</title>";
    const std::string first_key = publish::load_signing_key(private_key("first"))->key_id();
    const std::string seen_manifest =
        std::to_string(parse_json(seen).value()["/manifest.json"].get<std::uint64_t>());
    struct Case {
        const char* name;
        std::function<void()> tamper;
        const char* command;
        std::function<std::string()> error;
    } cases[] = {
        {"a flipped byte in the manifest", [&] { flip_byte("manifest.json"); }, "check_for_updates",
         [&] { return manifest + digests("manifest.json"); }},
        {"a flipped byte in the cache archive", [&] { flip_byte("download/morvane/cache.zip"); },
         "download_cache", [&] { return archive + digests("download/morvane/cache.zip"); }},
        {"a shortened news document",
         [&] { write_text(m_site / "api/updates/latest", R"({"success":true})"); }, "fetch_updates",
         [&] {
             return news + "the document has 16 bytes, signed " +
                    std::to_string(fs::file_size(pristine / "api/updates/latest"));
         }},
        {"a key that is not built in",
         [&] {
             auto run =
                 run_publish({"--out", m_site.string(), "resign", "--sign-key", private_key("stranger")});
             ASSERT_EQ(run.exit_code, 0) << run.err;
         },
         "check_cache_updates", [&] { return version + "not signed by a trusted publisher key"; }},
        {"a statement changed after signing", [&] { raise_serial("manifest.json"); }, "check_for_updates",
         [&] { return manifest + "the signature by key " + first_key + " does not verify"; }},
        {"an envelope for another path",
         [&] {
             for (const char* name : {"manifest.json", "manifest.json.sig"})
                 fs::copy_file(m_site / "download/launcher" / name, m_site / name,
                               fs::copy_options::overwrite_existing);
         },
         "check_for_updates",
         [&] { return manifest + "signed for /download/launcher/manifest.json, not /manifest.json"; }},
        {"an expired envelope",
         [&] {
             sign_with_terms("download/morvane/cache.zip", 1ull << 40,
                             std::chrono::sys_days{std::chrono::year{2020} / 1 / 2});
         },
         "download_cache", [&] { return archive + "expired on 2020-01-02T00:00:00Z"; }},
        {"an older envelope replayed after a newer one was seen",
         [&] {
             write_text(m_site / "manifest.json", old_manifest);
             write_text(m_site / "manifest.json.sig", old_envelope);
         },
         "check_for_updates",
         [&] { return manifest + "serial 1 is older than serial " + seen_manifest + " already seen"; }},
        {"a missing envelope", [&] { fs::remove(m_site / "api/updates/latest.sig"); }, "fetch_updates",
         [&] { return news + "no signature document: HTTP 404 Not Found"; }},
        {"an error page in place of the envelope",
         [&] { write_text(m_site / "download/morvane/cache_version.txt.sig", error_page); },
         "check_cache_updates",
         [&] { return version + "unreadable envelope: " + parse_json(error_page).error(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_site);
        fs::copy(pristine, m_site, fs::copy_options::recursive);
        c.tamper();
        const Json refused = {{"error", c.error()}};
        EXPECT_EQ(invoke({"first"}, c.command), refused);
        EXPECT_EQ(serials(), seen);
        EXPECT_FALSE(fs::exists(local_dir() / "manifest.json"));
        EXPECT_FALSE(fs::exists(local_dir() / "client.jar"));
        EXPECT_FALSE(fs::exists(game_folder() / "cache.zip"));
        EXPECT_FALSE(fs::exists(game_folder() / "cache_version.txt"));
    }
}

// What the launcher does with a refused document is what it does with one it could not
// fetch: the built-in addresses for the configuration, no update for the launcher.
TEST_F(SignedPublish, UnvouchedConfigurationAndLauncherDocumentsAreAsUnavailable) {
    publish_all("first");
    // A configuration that would move the manifest, published without a signature.
    auto run = run_publish({"--out", m_site.string(), "config", "--base", m_server.origin(), "--manifest-url",
                            m_server.url("/elsewhere.json")});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    fs::remove(m_site / "download/launcher/manifest.json.sig");

    EXPECT_EQ(invoke({"first"}, "check_for_updates")["ok"]["version"], "2.0.1");
    EXPECT_EQ(m_server.count("/elsewhere.json"), 0u);
    Json launcher = invoke({"first"}, "check_launcher_updates")["ok"];
    EXPECT_EQ(launcher["updateAvailable"], false) << launcher;
    EXPECT_EQ(launcher["latestVersion"], "1.4.4");
}

TEST_F(SignedPublish, ATreeResignedWithTheSecondOfTwoKeysIsAccepted) {
    publish_all("first");
    auto resigned = run_publish(
        {"--out", m_site.string(), "resign", "--sign-key", private_key("second"), "--expires-days", "3"});
    ASSERT_EQ(resigned.exit_code, 0) << resigned.err;
    EXPECT_EQ(invoke({"first"}, "check_for_updates")["error"],
              "Failed to fetch manifest: Signature check failed for " + m_server.url("/manifest.json") +
                  ": not signed by a trusted publisher key");
    Json update = invoke({"first", "second"}, "check_for_updates")["ok"];
    EXPECT_EQ(update["version"], "2.0.1") << update;
    EXPECT_EQ(invoke({"first", "second"}, "fetch_updates")["ok"]["success"], true);
}

TEST_F(SignedPublish, WithoutPublisherKeysAnUnsignedTreeIsUsedAsItComes) {
    ASSERT_EQ(run_publish({"--out", m_site.string(), "client", "--jar", (m_inputs / "client.jar").string(),
                           "--version", "3.1"})
                  .exit_code,
              0);
    EXPECT_FALSE(fs::exists(m_site / "manifest.json.sig"));
    EXPECT_EQ(invoke({}, "check_for_updates")["ok"]["version"], "3.1");
    for (const auto& path : m_server.paths()) EXPECT_FALSE(path.ends_with(".sig")) << path;
    EXPECT_FALSE(fs::exists(local_dir() / "publisher_serials.json"));
}

TEST_F(SignedPublish, PublishingRefusesBadSigningOptionsAndWritesNothing) {
    write_text(m_inputs / "not-a-key.pem", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");
    const std::string jar = (m_inputs / "client.jar").string();
    struct Case {
        std::vector<std::string> words;
        int exit_code;
    } cases[] = {
        {{"client", "--jar", jar, "--version", "1", "--sign-key", (m_inputs / "not-a-key.pem").string()}, 1},
        {{"client", "--jar", jar, "--version", "1", "--sign-key", public_key("first")}, 1},
        {{"client", "--jar", jar, "--version", "1", "--expires-days", "3"}, 2},
        {{"client", "--jar", jar, "--version", "1", "--sign-key", private_key("first"), "--expires-days",
          "0"},
         2},
        {{"resign"}, 2},
    };
    for (const auto& c : cases) {
        std::vector<std::string> words = c.words;
        words.insert(words.begin(), {"--out", m_site.string()});
        auto run = run_publish(words);
        EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
        EXPECT_FALSE(fs::exists(m_site / "manifest.json"));
    }
    // keygen never replaces a private key.
    const std::string key = read_text(private_key("first"));
    EXPECT_EQ(run_publish({"keygen", "--out", key_dir("first").string()}).exit_code, 1);
    EXPECT_EQ(read_text(private_key("first")), key);
    EXPECT_EQ(fs::status(private_key("first")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
}  // namespace morvane
