#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "crypto/sha256.h"
#include "selfupdate/signing_kit.h"
#include "support/cli_runner.h"
#include "support/sandbox.h"
#include "support/test_server.h"
#include "support/zip_writer.h"
#include "wine/wine_harness.h"

// The Windows harness, under Wine, against the same loopback website as the Linux
// harness: every command answers the same, and leaves the same files behind.
namespace morvane::testing {
namespace {

namespace fs = std::filesystem;

using wine::kWindowsCli;
using wine::windows_path;

// One harness: how to start it and where its launcher keeps its files.
struct Harness {
    std::function<CliRun(const std::vector<std::string>&)> run;
    fs::path roaming;
    fs::path local;
    fs::path game;
};

// Every file below the folder, by its path inside it, with the digest of its content.
// The record of unpacked files holds each file's modification time, which is the
// moment it was written on each system: it is compared without them.
std::string comparable_text(const fs::path& file) {
    std::string text = read_text(file);
    if (file.filename() != "cache_files.json") return text;
    auto record = parse_json(text);
    if (!record.ok() || !record->contains("files")) return text;
    for (Json& entry : (*record)["files"]) entry.erase("modified");
    return dump_compact(*record);
}

std::map<std::string, std::string> file_digests(const fs::path& folder) {
    std::map<std::string, std::string> files;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::end(it);
         it.increment(error))
        if (it->is_regular_file())
            files[fs::relative(it->path(), folder).generic_string()] =
                sha256_hex(comparable_text(it->path()));
    return files;
}

class CliComparison : public SandboxedTest {
protected:
    void SetUp() override {
        if (auto missing = wine::missing_windows_build(); !missing.empty()) GTEST_SKIP() << missing;
        SandboxedTest::SetUp();
        publish_site();
        m_linux = linux_harness();
        m_windows = windows_harness();
    }

    CliRun run_publish(std::vector<std::string> words) {
        words.insert(words.end(), {"--keys", (sandbox() / "keys/online").string()});
        words.insert(words.begin(), {"--out", site().string()});
        return run_program(MORVANE_PUBLISH_PATH, words);
    }

    fs::path site() const { return sandbox() / "site"; }
    // Where both builds fetch the news from: under consistent snapshots, its name
    // prefixed by the SHA-256 the targets sign.
    std::string news_address() const {
        return "/api/updates/" + sha256_hex(read_text(site() / "api/updates/latest")) + ".latest";
    }

    // By name: Wine's WinHTTP checks a certificate's DNS names only, never its IP
    // addresses, so it would refuse the server's certificate for 127.0.0.1.
    std::string origin() const { return "https://localhost:" + std::to_string(m_server.port()); }

    // A signed website with a client, a cache whose names are not all ASCII, news, a
    // launcher release and the configuration, served over TLS on loopback.
    void publish_site() {
        auto made = run_program(MORVANE_PUBLISH_PATH, {"--out", site().string(), "init", "--keys",
                                                       (sandbox() / "keys/online").string(), "--root-keys",
                                                       (sandbox() / "keys/root").string()});
        ASSERT_EQ(made.exit_code, 0) << made.err;
        ZipWriter jar;
        jar.add(
            {.name = "META-INF/MANIFEST.MF", .content = "Manifest-Version: 1.0\r\nMain-Class: Game\r\n\r\n"});
        jar.add({.name = "Game.class", .content = std::string(3000, 'g')});
        write_text(sandbox() / "client.jar", jar.finish());
        write_text(sandbox() / "cache/readme.txt", "Kelvaran\n");
        write_text(sandbox() / "cache/maps/gr\u00f6\u00dfe \u6771.map", std::string(70000, 'm'));
        write_text(sandbox() / "cache/data/empty.dat", "");
        write_text(
            sandbox() / "news.json",
            R"({"success":true,"updates":[{"id":1,"title":"Storm \u00e9t\u00e9","slug":"storm",)"
            R"("date":"2026-12-10T18:00:00+00:00","excerpt":"\"Quoted\" <b>","featured_image":null}]})");
        fs::copy_file(signing_kit().unsigned_exe, sandbox() / "installer.exe");
        const std::string origin = this->origin();
        for (const auto& words : std::vector<std::vector<std::string>>{
                 {"client", "--jar", (sandbox() / "client.jar").string(), "--version", "c-7", "--changelog",
                  "Fixes"},
                 {"cache", "--dir", (sandbox() / "cache").string(), "--version", "cache-3"},
                 {"news", "--from", (sandbox() / "news.json").string()},
                 {"launcher", "--installer", (sandbox() / "installer.exe").string(), "--version", "1.5.0",
                  "--base", origin, "--changelog", "New launcher"},
                 {"config", "--base", origin},
             }) {
            auto run = run_publish(words);
            ASSERT_EQ(run.exit_code, 0) << words[0] << ": " << run.out << run.err;
        }
        // Installers the launcher must refuse, beside the published one.
        fs::copy_file(signing_kit().other_exe, site() / "download/launcher/morvane-launcher-1.5.0-other.exe");
        fs::copy_file(signing_kit().stranger_exe,
                      site() / "download/launcher/morvane-launcher-1.5.0-stranger.exe");
        m_server.serve_folder("/", site());
    }

    std::vector<std::string> overrides(const std::function<std::string(const fs::path&)>& path) const {
        return {"--website",       origin(),
                "--content-host",  origin(),
                "--download-host", "localhost:" + std::to_string(m_server.port()),
                "--tls-ca",        path(m_server.ca_file()),
                "--trusted-root",  path(site() / "tuf/1.root.json"),
                "--trust-store",   path(signing_kit().trust_store)};
    }

    Harness linux_harness() const {
        const fs::path home = sandbox() / "home";
        auto words = overrides([](const fs::path& path) { return path.string(); });
        // The Linux launcher updates through apt; its harness walks the Windows path here.
        words.insert(words.end(), {"--launcher-platform", "windows"});
        return {[home, words](const std::vector<std::string>& command) {
                    std::vector<std::string> all = {"-u",
                                                    "XDG_CONFIG_HOME",
                                                    "-u",
                                                    "XDG_DATA_HOME",
                                                    "HOME=" + home.string(),
                                                    MORVANE_CLI_PATH};
                    all.insert(all.end(), words.begin(), words.end());
                    all.insert(all.end(), command.begin(), command.end());
                    return run_program("/usr/bin/env", all);
                },
                home / ".config/MorvaneLauncher", home / ".local/share/MorvaneLauncher", home / ".morvanev2"};
    }

    // The prefix is kept between runs, since making one takes half a minute; what an
    // earlier run left of the launcher's files in it is removed first.
    Harness windows_harness() const {
        std::error_code ignored;
        for (const char* left :
             {"AppData/Roaming/MorvaneLauncher", "AppData/Local/MorvaneLauncher", ".morvanev2"})
            fs::remove_all(wine::profile() / left, ignored);
        auto words = overrides(windows_path);
        auto run = [words](const std::vector<std::string>& command) {
            std::vector<std::string> all = {kWindowsCli.string()};
            all.insert(all.end(), words.begin(), words.end());
            all.insert(all.end(), command.begin(), command.end());
            return wine::run_in_wine(all);
        };
        const fs::path profile = wine::profile();
        return {run, profile / "AppData/Roaming/MorvaneLauncher", profile / "AppData/Local/MorvaneLauncher",
                profile / ".morvanev2"};
    }

    // Runs the command in both harnesses and expects the same answer; gives it back.
    Json expect_same(const std::string& command, const Json& arguments = Json::object()) {
        return expect_same_with({}, {}, command, arguments);
    }

    // The same, with settings of each harness's own changed by more overrides first.
    Json expect_same_with(std::vector<std::string> on_linux_first, std::vector<std::string> on_windows_first,
                          const std::string& command, const Json& arguments = Json::object()) {
        // Non-ASCII text goes as escapes: a Windows program is handed its arguments in the
        // system's code page.
        const std::vector<std::string> words = {"invoke", command, arguments.dump(-1, ' ', true)};
        on_linux_first.insert(on_linux_first.end(), words.begin(), words.end());
        on_windows_first.insert(on_windows_first.end(), words.begin(), words.end());
        const CliRun on_linux = m_linux.run(on_linux_first);
        const CliRun on_windows = m_windows.run(on_windows_first);
        auto linux_line = parse_json(on_linux.out);
        auto windows_line = parse_json(on_windows.out);
        EXPECT_TRUE(linux_line.ok()) << command << " on Linux: " << on_linux.out << on_linux.err;
        EXPECT_TRUE(windows_line.ok()) << command << " on Windows: " << on_windows.out << on_windows.err;
        if (!linux_line.ok() || !windows_line.ok()) return Json();
        EXPECT_EQ(dump_compact(*windows_line), dump_compact(*linux_line)) << command << " " << words[2];
        EXPECT_EQ(on_windows.exit_code, on_linux.exit_code) << command;
        return linux_line->contains("ok") ? (*linux_line)["ok"] : Json();
    }

    void expect_same_files() {
        EXPECT_EQ(file_digests(m_windows.local), file_digests(m_linux.local));
        EXPECT_EQ(file_digests(m_windows.game), file_digests(m_linux.game));
        EXPECT_EQ(read_text(m_windows.roaming / "config.json"), read_text(m_linux.roaming / "config.json"));
        // The passwords' stored form is each system's own; the file is there on both.
        EXPECT_EQ(fs::exists(m_windows.roaming / "characters.json"),
                  fs::exists(m_linux.roaming / "characters.json"));
    }

    TestServer m_server{Tls::On};
    Harness m_linux;
    Harness m_windows;
};

TEST_F(CliComparison, EveryCommandAnswersAsOnLinux) {
    Json no_arguments = Json::object();
    expect_same("get_launcher_version");
    expect_same("Get_Config");
    expect_same("get_config");
    expect_same("save_config", parse_json(R"({"config":{"closeOnLaunch":"yes"}})").value());
    expect_same("save_config",
                parse_json(R"({"config":{"closeOnLaunch":true,"autoUpdate":false,"closeDelay":9}})").value());
    expect_same("get_config");
    expect_same("get_characters");
    expect_same(
        "save_characters",
        parse_json(R"({"characters":[{"id":"a","username":"Zo\u00eb","passwordHash":"p@ss \"w\u00f6rd\" \\ )"
                   R"(\ud83c\udfae","quickLaunch":true,"createdAt":"t1"}]})")
            .value());
    expect_same("get_characters");
    expect_same("write_log",
                parse_json(R"({"message":"[2026-12-15T18:00:00.000Z] [INFO] caf\u00e9"})").value());
    expect_same("write_log", parse_json(R"({"message":7})").value());
    expect_same("get_site_links");
    expect_same("open_url");
    expect_same("open_url", parse_json(R"({"url":"https://elsewhere.example/store"})").value());

    // Nothing downloaded yet.
    expect_same("launch_client", parse_json(R"({"username":"Zo\u00eb","password":"x"})").value());
    expect_same("launch_quick_play", parse_json(R"({"credentials":[]})").value());
    expect_same("launch_quick_play", parse_json(R"({"credentials":[{"username":"a"}]})").value());

    expect_same("fetch_updates");
    const Json update = expect_same("check_for_updates");
    expect_same("download_update", Json::object({{"updateInfo", update}}));
    expect_same("check_for_updates");
    expect_same("check_cache_updates");
    expect_same("download_cache");
    expect_same("check_cache_updates");
    expect_same("launch_quick_play", parse_json(R"({"credentials":[]})").value());

    const Json launcher = expect_same("check_launcher_updates");
    expect_same("download_launcher_update", Json::object({{"updateInfo", launcher}}));
    for (const char* refused : {"other", "stranger"}) {
        Json info = launcher;
        info["downloadUrl"] =
            m_server.url(std::string("/download/launcher/morvane-launcher-1.5.0-") + refused + ".exe");
        info["hash"] = nullptr;
        info["size"] = nullptr;
        expect_same("download_launcher_update", Json::object({{"updateInfo", info}}));
    }
    Json changed = launcher;
    changed["hash"] = std::string(64, '0');
    expect_same("download_launcher_update", Json::object({{"updateInfo", changed}}));

    expect_same_files();
}

// Whether a server is trusted is judged alike: by its name or its address, against the
// test's authority or the system's store, which does not hold it.
TEST_F(CliComparison, TheServerCertificateIsJudgedAsOnLinux) {
    TestServer other(Tls::On);
    const std::string by_address = "https://127.0.0.1:" + std::to_string(m_server.port());
    struct Case {
        const char* what;
        std::string website;
        std::optional<fs::path> authority;  // nothing: the system's store
        bool trusted;
    } cases[] = {
        {"by name", origin(), m_server.ca_file(), true},
        {"by address", by_address, m_server.ca_file(), true},
        {"unknown authority", origin(), std::nullopt, false},
        {"another authority", by_address, other.ca_file(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string on_linux = c.authority ? c.authority->string() : "";
        const std::string on_windows = c.authority ? windows_path(*c.authority) : "";
        const size_t asked_before = m_server.count(news_address());
        const Json news = expect_same_with({"--website", c.website, "--tls-ca", on_linux},
                                           {"--website", c.website, "--tls-ca", on_windows}, "fetch_updates");
        EXPECT_EQ(news.is_object(), c.trusted);
        // The Linux build never asks a server it does not trust. The Windows build closes
        // the request when WinHTTP tells it the request is about to go, but Wine's WinHTTP
        // sends it all the same; nothing of the answer is read.
        const size_t asked = m_server.count(news_address()) - asked_before;
        if (c.trusted)
            EXPECT_EQ(asked, 2u);
        else
            EXPECT_LE(asked, 1u);
    }
}

// However the website delivers a document, or fails to, both builds read it alike.
TEST_F(CliComparison, TheWebsiteAnswersAreReadAsOnLinux) {
    const std::string path = news_address();
    const std::string news = read_text(site() / "api/updates/latest");
    const Reply as_json{.body = news, .content_type = "application/json"};
    auto with = [&as_json](auto change) {
        Reply reply = as_json;
        change(reply);
        return reply;
    };
    struct Case {
        const char* what;
        Reply reply;
        bool answered;  // with a document rather than a failure
    } cases[] = {
        {"length stated", as_json, true},
        {"chunked", with([](Reply& r) { r.length = BodyLength::Chunked; }), true},
        {"until the connection closes", with([](Reply& r) { r.length = BodyLength::UntilClose; }), true},
        {"cut short", with([&news](Reply& r) { r.stated_length = news.size() + 100; }), false},
        // The status is not examined: the body, JSON here, is the answer.
        {"not found", with([](Reply& r) { r.status = 404; }), true},
        {"larger than a document may be", with([](Reply& r) { r.body.append(std::size_t{9} << 20, ' '); }),
         false},
        {"moved within the site", with([this](Reply& r) {
             m_server.serve("/moved", r);
             r = Reply{.status = 302, .headers = {{"Location", "/moved"}}};
         }),
         true},
        {"moved to plain http", with([this](Reply& r) {
             r = Reply{
                 .status = 301,
                 .headers = {{"Location", "http://localhost:" + std::to_string(m_server.port()) + "/x"}}};
         }),
         false},
        {"eleven redirects", with([this](Reply& r) {
             r = Reply{.status = 302,
                       .headers = {{"Location", m_server.redirect_chain("/hop", 10, "/moved")}}};
         }),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_server.serve(path, c.reply);
        EXPECT_EQ(expect_same("fetch_updates").is_object(), c.answered);
    }
}

}  // namespace
}  // namespace morvane::testing
