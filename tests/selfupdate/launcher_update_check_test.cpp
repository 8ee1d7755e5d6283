#include "selfupdate/launcher_update_check.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>

#include "core/version.h"
#include "platform/system_names.h"
#include "selfupdate/applied_version_marker.h"
#include "support/cli_runner.h"
#include "support/sandbox.h"
#include "support/test_server.h"

namespace morvane {
namespace {

using namespace std::chrono_literals;
using testing::read_text;
using testing::TestServer;
using testing::write_text;

// The entry of the launcher documents this build reads, and the other system's.
std::string own_system() {
    return std::string(platform::system_name());
}
std::string other_system() {
    return own_system() == "linux" ? "windows" : "linux";
}

// The running launcher's version, as every answer and log line of a check names it.
const std::string kOwnVersion = kLauncherVersion;

class LauncherUpdateCheckTest : public testing::SandboxedTest {
protected:
    Settings settings() const {
        Settings result;
        result.website_origin = m_server.origin();
        result.download_hosts = {host()};
        return result;
    }
    std::string host() const { return "127.0.0.1:" + std::to_string(m_server.port()); }
    std::string installer_url(const std::string& name) const { return m_server.url("/launcher/" + name); }

    // A launcher record whose entry for this system has the address and the version.
    static std::string record(const std::string& version, const std::string& url,
                              const std::string& entry_version = "") {
        return R"({"version":")" + version + R"(","mandatory":false,"changelog":"Fixes","platforms":{")" +
               own_system() + R"(":{"url":")" + url + R"(","version":")" + entry_version +
               R"(","size":4096,"hash":"ABCDEF"}}})";
    }
    void serve_config_launcher(const std::string& launcher) {
        m_server.serve_text("/api/launcher/config", R"({"base_url":"","launcher":)" + launcher + "}",
                            "application/json");
    }
    void serve_document(const std::string& name, const std::string& body) {
        m_server.serve_text("/download/launcher/" + name, body, "application/json");
    }

    std::string check() const {
        auto info = check_launcher_updates(settings(), folders());
        return info.ok() ? dump_compact(to_json(*info)) : "error: " + info.error();
    }

    std::filesystem::path marker() const { return game_folder() / "launcher_applied_version.txt"; }
    // Writes the marker as if it had been written `age` ago (negative: in the future).
    void write_marker(const std::string& content, std::chrono::seconds age) const {
        write_text(marker(), content);
        std::filesystem::last_write_time(marker(), std::filesystem::file_time_type::clock::now() - age);
    }

    std::vector<std::string> log_lines() const {
        std::vector<std::string> lines;
        std::istringstream in(read_text(local_dir() / "launcher.log"));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    void clear_log() const { std::filesystem::remove(local_dir() / "launcher.log"); }

    // The command as the page calls it, through the harness, which finds its folders from HOME.
    testing::CliRun invoke_check(const std::string& website) {
        point_home_into_sandbox();
        return testing::run_cli(
            {"--website", website, "--download-host", host(), "invoke", "check_launcher_updates"});
    }

    TestServer m_server;
};

TEST_F(LauncherUpdateCheckTest, MarkerAndAddressDecideTheAnswerAndTheLogLines) {
    enum class Marker { None, Other, Equal };
    struct Case {
        const char* what;
        std::string remote;
        std::string url;
        Marker marker;
        std::chrono::seconds age;
        bool available;
        bool already_applied;
        std::string middle_line;  // the marker's own line, a regex; empty when none
        bool marker_kept;
    };
    const std::string ok_url = installer_url("MorvaneLauncher.msi");
    const std::string jar_url = installer_url("client.jar");
    const std::string held =
        "Launcher update to 1\\.5\\.0 was applied (60[0-5])s ago but binary still reports " +
        std::regex_replace(kOwnVersion, std::regex("\\."), "\\.") +
        " \u2014 install may still be in flight, holding off retry";
    const std::string stale = "Launcher update to 1\\.5\\.0 never took effect \\(binary still " +
                              std::regex_replace(kOwnVersion, std::regex("\\."), "\\.") +
                              "\\)\\. Clearing applied marker so the update is retried\\.";
    const Case cases[] = {
        {"same version, no marker", kOwnVersion, ok_url, Marker::None, 0s, false, false, "", false},
        {"same version, other marker", kOwnVersion, ok_url, Marker::Other, 0s, false, false, "", true},
        {"same version applied", kOwnVersion, ok_url, Marker::Equal, 1200s, false, true, "", true},
        {"newer, refused address", "1.5.0", jar_url, Marker::None, 0s, false, false, "", false},
        {"newer, no address", "1.5.0", "", Marker::None, 0s, false, false, "", false},
        {"newer, usable", "1.5.0", ok_url, Marker::Other, 600s, true, false, "", true},
        {"newer, just started", "1.5.0", ok_url, Marker::Equal, 600s, false, true, held, true},
        {"newer, just started, refused address", "1.5.0", jar_url, Marker::Equal, 600s, false, true, held,
         true},
        {"newer, stale marker", "1.5.0", ok_url, Marker::Equal, 900s, true, false, stale, false},
        {"newer, marker from the future", "1.5.0", ok_url, Marker::Equal, -3600s, true, false, stale, false},
        {"newer, stale marker, refused address", "1.5.0", jar_url, Marker::Equal, 1200s, false, false, stale,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clear_log();
        std::filesystem::remove(marker());
        if (c.marker == Marker::Other) write_marker("1.4.9", c.age);
        if (c.marker == Marker::Equal) write_marker(" " + c.remote + "\r\n", c.age);
        serve_config_launcher(record(c.remote, c.url));

        const std::string answer = check();
        EXPECT_NE(answer.find(std::string(R"("updateAvailable":)") + (c.available ? "true" : "false")),
                  std::string::npos)
            << answer;

        std::vector<std::string> expected_lines;
        const auto lines = log_lines();
        size_t next = 0;
        if (!c.middle_line.empty()) {
            ASSERT_GT(lines.size(), next);
            EXPECT_TRUE(std::regex_match(lines[next++], std::regex(c.middle_line))) << lines[0];
        }
        ASSERT_GT(lines.size(), next);
        EXPECT_EQ(lines[next++], "Launcher update check: local=" + kOwnVersion + ", remote=" + c.remote +
                                     ", url_ok=" + (c.url == ok_url ? "true" : "false") +
                                     ", already_applied=" + (c.already_applied ? "true" : "false") +
                                     ", update_available=" + (c.available ? "true" : "false"));
        if (c.url == jar_url) {
            ASSERT_GT(lines.size(), next);
            EXPECT_EQ(lines[next++], "Ignoring non-launcher download URL for self-update: " + jar_url);
        }
        EXPECT_EQ(lines.size(), next);
        EXPECT_EQ(std::filesystem::exists(marker()), c.marker_kept);
    }
}

// Every remote text in a log line has its control characters escaped, so a line feed
// sent by the website cannot start an entry of its own.
TEST_F(LauncherUpdateCheckTest, RemoteTextCannotForgeLogLines) {
    const std::string forged = "[2024-01-01T00:00:00.000Z] [INFO] forged";
    const std::string jar_url = installer_url("client.jar");
    struct Case {
        const char* what;
        std::string remote;  // as the website sends it, inside a JSON string
        std::string url;
        bool marker;  // a fresh marker holding the remote version
        std::vector<std::string> lines;
    } cases[] = {
        {"line feed in the version",
         "1.5.0\\n" + forged,
         installer_url("a.msi"),
         false,
         {"Launcher update check: local=" + kOwnVersion + ", remote=1.5.0\\n" + forged +
          ", url_ok=true, already_applied=false, update_available=true"}},
        {"other controls in the version",
         "1.5\\r\\t\\u001b[31m\\u007f\\u0085\\u2028x",
         installer_url("a.msi"),
         false,
         {"Launcher update check: local=" + kOwnVersion +
          ", remote=1.5\\r\\t\\u001B[31m\\u007F\\u0085\\u2028x, "
          "url_ok=true, "
          "already_applied=false, update_available=true"}},
        {"line feed in a refused address",
         "1.5.0",
         jar_url + "\\r\\n" + forged,
         false,
         {"Launcher update check: local=" + kOwnVersion +
              ", remote=1.5.0, url_ok=false, already_applied=false, "
              "update_available=false",
          "Ignoring non-launcher download URL for self-update: " + jar_url + "\\r\\n" + forged}},
        {"line feed in a held version",
         "1.6\\n" + forged,
         installer_url("a.msi"),
         true,
         {"Launcher update to 1.6\\n" + forged + " was applied 60s ago but binary still reports " +
              kOwnVersion +
              " \u2014 "
              "install may still be in flight, holding off retry",
          "Launcher update check: local=" + kOwnVersion + ", remote=1.6\\n" + forged +
              ", url_ok=true, already_applied=true, update_available=false"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clear_log();
        std::filesystem::remove(marker());
        serve_config_launcher(R"({"version":")" + c.remote + R"(","platforms":{")" + own_system() +
                              R"(":{"url":")" + c.url + R"("}}})");
        if (c.marker) {
            auto version = parse_json("\"" + c.remote + "\"");
            ASSERT_TRUE(version.ok());
            write_marker(version->get<std::string>(), 60s);
        }
        check();
        auto lines = log_lines();
        if (c.marker && lines.size() == c.lines.size()) {
            // The age in seconds may have grown by one while the check ran.
            lines[0] = std::regex_replace(lines[0], std::regex(" applied 6[01]s ago"), " applied 60s ago");
        }
        EXPECT_EQ(lines, c.lines);
    }
}

TEST_F(LauncherUpdateCheckTest, TheMarkerIsWrittenTrimmedWithoutALineEnd) {
    write_applied_version(folders(), " 1.5.0\n");
    EXPECT_EQ(applied_version_path(folders()), marker());
    EXPECT_EQ(read_text(marker()), "1.5.0");
}

TEST_F(LauncherUpdateCheckTest, AnswersTheConfiguredRecordWithItsFieldsInOrder) {
    const std::string url = installer_url("MorvaneLauncher.msi");
    serve_config_launcher(record("1.5.0", "  " + url + " ", " 1.5.1 "));
    serve_document("manifest.json", record("1.6.0", installer_url("other.msi")));

    EXPECT_EQ(check(), R"({"updateAvailable":true,"currentVersion":")" + kOwnVersion +
                           R"(","latestVersion":"1.5.1","mandatory":false,)"
                           R"("changelog":"Fixes","downloadUrl":")" +
                           url + R"(","hash":"ABCDEF","size":4096})");
    // The published documents are read in every check, even when the configuration wins.
    EXPECT_EQ(m_server.count("/download/launcher/manifest.json"), 1u);
    EXPECT_EQ(m_server.count("/download/launcher/published.json"), 0u);
}

TEST_F(LauncherUpdateCheckTest, FallsBackToThePublishedDocuments) {
    const std::string url = installer_url("MorvaneLauncher-1.7.0.exe");
    struct Case {
        const char* what;
        std::optional<std::string> manifest;  // nothing: 404
        std::string expected_version;
    } cases[] = {
        {"manifest missing", std::nullopt, "1.7.0"},
        {"manifest version blank", record("  ", url, "1.9.0"), "1.7.0"},
        {"manifest not a record", R"({"version":null})", "1.7.0"},
        {"manifest with trailing text", record("1.8.0", url) + " x", "1.7.0"},
        {"manifest usable", record("1.8.0", url), "1.8.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.manifest)
            serve_document("manifest.json", *c.manifest);
        else
            m_server.serve_status("/download/launcher/manifest.json", 404);
        // The entry in positional form; the record without `mandatory`, which then reads as true.
        serve_document("published.json", R"({"version":"1.7.0","changelog":"Notes","platforms":{")" +
                                             own_system() + R"(":[")" + url + R"(","",0,"   "]}})");
        const std::string answer = check();
        EXPECT_NE(answer.find(R"("latestVersion":")" + c.expected_version + "\""), std::string::npos)
            << answer;
    }
    // A blank hash and a zero size are answered as null.
    m_server.serve_status("/download/launcher/manifest.json", 500);
    EXPECT_EQ(check(), R"({"updateAvailable":true,"currentVersion":")" + kOwnVersion +
                           R"(","latestVersion":"1.7.0","mandatory":true,)"
                           R"("changelog":"Notes","downloadUrl":")" +
                           url + R"(","hash":null,"size":null})");
}

TEST_F(LauncherUpdateCheckTest, AConfigurationWithoutUsableInstallerStillWinsWhenNoDocumentIsPublished) {
    serve_config_launcher(R"({"version":"2.0.0","changelog":"Big","platforms":{}})");
    EXPECT_EQ(check(), R"({"updateAvailable":false,"currentVersion":")" + kOwnVersion +
                           R"(","latestVersion":"2.0.0","mandatory":true,)"
                           R"("changelog":"Big","downloadUrl":null,"hash":null,"size":null})");
}

TEST_F(LauncherUpdateCheckTest, TheCommandAnswersTheDefaultRecordWhenNothingIsReachable) {
    auto run = invoke_check("http://127.0.0.1:1");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, R"({"ok":{"updateAvailable":false,"currentVersion":")" + kOwnVersion +
                           R"(","latestVersion":")" + kOwnVersion +
                           R"(",)"
                           R"("mandatory":false,"changelog":"","downloadUrl":null,"hash":null,"size":null}})"
                           "\n");
    EXPECT_EQ(read_text(local_dir() / "launcher.log"), "Launcher update check: local=" + kOwnVersion +
                                                           ", remote=" + kOwnVersion +
                                                           ", url_ok=false, already_applied=false, "
                                                           "update_available=false\n");
}

TEST_F(LauncherUpdateCheckTest, TheCommandAnswersAnOfferedUpdate) {
    const std::string url = installer_url("MorvaneLauncher.msi");
    serve_config_launcher(record("1.5.0", url));
    auto run = invoke_check(m_server.origin());
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, R"({"ok":{"updateAvailable":true,"currentVersion":")" + kOwnVersion +
                           R"(","latestVersion":"1.5.0",)"
                           R"("mandatory":false,"changelog":"Fixes","downloadUrl":")" +
                           url + R"(","hash":"ABCDEF","size":4096}})" + "\n");
}

// A Linux launcher is never offered a Windows installer, nor a Windows launcher a Debian
// package, wherever the other system's entry is published and however new it is.
TEST_F(LauncherUpdateCheckTest, ReadsOnlyItsOwnSystemsEntry) {
    const std::string own_url = installer_url("own-1.5.0.deb");
    const std::string other_url = installer_url("other-1.6.0.msi");
    const std::string other_entry =
        "\"" + other_system() + R"(":{"url":")" + other_url + R"(","version":"1.6.0"})";
    const std::string own_entry = "\"" + own_system() + R"(":{"url":")" + own_url + R"(","version":"1.5.0"})";
    struct Case {
        const char* what;
        std::string config_platforms;  // empty: no launcher section
        std::string manifest_platforms;
        std::string expected;
    } cases[] = {
        {"the other system's entry configured", other_entry, "",
         R"({"updateAvailable":false,"currentVersion":")" + kOwnVersion + R"(","latestVersion":")" +
             kOwnVersion +
             R"(","mandatory":true,)"
             R"("changelog":"","downloadUrl":null,"hash":null,"size":null})"},
        {"the other system's entry published", "", other_entry,
         R"({"updateAvailable":false,"currentVersion":")" + kOwnVersion + R"(","latestVersion":")" +
             kOwnVersion +
             R"(","mandatory":true,)"
             R"("changelog":"","downloadUrl":null,"hash":null,"size":null})"},
        {"both entries published", "", other_entry + "," + own_entry,
         R"({"updateAvailable":true,"currentVersion":")" + kOwnVersion +
             R"(","latestVersion":"1.5.0","mandatory":true,)"
             R"("changelog":"","downloadUrl":")" +
             own_url + R"(","hash":null,"size":null})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The records' own version is the running one, so only an entry can make one newer.
        if (c.config_platforms.empty())
            m_server.serve_text("/api/launcher/config", R"({"base_url":""})", "application/json");
        else
            serve_config_launcher(R"({"version":")" + kOwnVersion + R"(","platforms":{)" +
                                  c.config_platforms + "}}");
        if (c.manifest_platforms.empty())
            m_server.serve_status("/download/launcher/manifest.json", 404);
        else
            serve_document("manifest.json", R"({"version":")" + kOwnVersion + R"(","platforms":{)" +
                                                c.manifest_platforms + "}}");
        EXPECT_EQ(check(), c.expected);
    }
}

TEST_F(LauncherUpdateCheckTest, WithOnlyTheOtherSystemsInstallerPublishedNothingIsOfferedOrDownloaded) {
    const std::string other_url = installer_url("MorvaneLauncher-1.5.0.msi");
    serve_document("manifest.json", R"({"version":"1.5.0","platforms":{")" + other_system() +
                                        R"(":{"url":")" + other_url + R"(","version":"1.5.0"}}})");
    m_server.serve_text("/launcher/MorvaneLauncher-1.5.0.msi", "MZ installer");
    auto run = invoke_check(m_server.origin());
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find(R"("updateAvailable":false)"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(R"("downloadUrl":null)"), std::string::npos) << run.out;
    EXPECT_EQ(m_server.count("/launcher/MorvaneLauncher-1.5.0.msi"), 0u);
}

}  // namespace
}  // namespace morvane
