#include <gtest/gtest.h>

#include "cache_archive.h"
#include "core/json.h"
#include "support/cli_runner.h"
#include "support/sandbox.h"
#include "support/test_server.h"

namespace morvane {
namespace {

using testing::read_text;
using testing::run_cli;
using testing::write_text;

class Publish : public testing::SandboxedHomeTest {
protected:
    void SetUp() override {
        SandboxedHomeTest::SetUp();
        site = sandbox() / "site";
        inputs = sandbox() / "inputs";
        write_text(inputs / "jar-content/Main.class", "not really a class");
        ASSERT_TRUE(
            publish::write_cache_archive(inputs / "jar-content", "ignored", inputs / "client.jar").ok());
        write_text(inputs / "cache/data/maps.dat", std::string(5000, 'm'));
        write_text(inputs / "cache/readme.txt", "cache files");
        write_text(
            inputs / "news.json",
            R"({"success":true,"updates":[{"id":1,"title":"Hi","slug":"hi","date":"2026-12-01T10:00:00+00:00"}]})");
        write_text(inputs / "setup.exe", "MZ" + std::string(4000, '\x01'));
    }

    testing::CliRun publish(std::vector<std::string> words) {
        words.insert(words.begin(), {"--out", site.string()});
        return testing::run_program(MORVANE_PUBLISH_PATH, words);
    }

    Json invoke_ok(const std::vector<std::string>& overrides, const std::string& name,
                   const std::string& args = "{}") {
        std::vector<std::string> words = overrides;
        words.insert(words.end(), {"invoke", name, args});
        auto run = run_cli(words);
        EXPECT_EQ(run.exit_code, 0) << name << ": " << run.out << run.err;
        auto line = parse_json(run.out);
        return line.ok() ? (*line)["ok"] : Json();
    }

    std::filesystem::path site;
    std::filesystem::path inputs;
};

TEST_F(Publish, TheLauncherAcceptsWhatItPublishes) {
    testing::TestServer server;
    ASSERT_EQ(publish({"client", "--jar", (inputs / "client.jar").string(), "--version", "2.0.1"}).exit_code,
              0);
    ASSERT_EQ(publish({"cache", "--dir", (inputs / "cache").string(), "--version", "c-7"}).exit_code, 0);
    ASSERT_EQ(publish({"news", "--from", (inputs / "news.json").string()}).exit_code, 0);
    ASSERT_EQ(publish({"launcher", "--installer", (inputs / "setup.exe").string(), "--version", "9.9.9",
                       "--base", server.origin(), "--changelog", "Faster start"})
                  .exit_code,
              0);
    server.serve_folder("/", site);
    // The launcher release is a Windows installer, which only the Windows entry offers.
    std::vector<std::string> overrides = {"--website",           server.origin(),
                                          "--download-host",     "127.0.0.1:" + std::to_string(server.port()),
                                          "--launcher-platform", "windows"};

    Json update = invoke_ok(overrides, "check_for_updates");
    EXPECT_EQ(update["updateAvailable"], true);
    EXPECT_EQ(update["version"], "2.0.1");
    Json args = Json::object();
    args["updateInfo"] = update;
    EXPECT_TRUE(invoke_ok(overrides, "download_update", dump_compact(args)).is_null());
    EXPECT_EQ(read_text(local_dir() / "client.jar"), read_text(inputs / "client.jar"));
    EXPECT_EQ(invoke_ok(overrides, "check_for_updates")["updateAvailable"], false);

    EXPECT_EQ(invoke_ok(overrides, "check_cache_updates")["updateAvailable"], true);
    EXPECT_TRUE(invoke_ok(overrides, "download_cache").is_null());
    EXPECT_EQ(read_text(game_folder() / "cache_version.txt"), "c-7");
    EXPECT_EQ(read_text(game_folder() / "data/maps.dat"), std::string(5000, 'm'));
    EXPECT_EQ(invoke_ok(overrides, "check_cache_updates")["updateAvailable"], false);

    EXPECT_EQ(invoke_ok(overrides, "fetch_updates"), parse_json(read_text(inputs / "news.json")).value());

    Json launcher = invoke_ok(overrides, "check_launcher_updates");
    EXPECT_EQ(launcher["updateAvailable"], true) << dump_compact(launcher);
    EXPECT_EQ(launcher["latestVersion"], "9.9.9");
    EXPECT_EQ(launcher["downloadUrl"], server.url("/download/launcher/morvane-launcher-9.9.9.exe"));
}

TEST_F(Publish, RefusesInputTheLauncherWouldRejectAndWritesNothing) {
    write_text(inputs / "page.html", "<!doctype html><p>error</p>");
    write_text(inputs / "tiny.exe", "MZ");
    write_text(inputs / "broken.json", "{\"success\":");
    std::string jar = (inputs / "client.jar").string();
    struct Case {
        std::vector<std::string> words;
    } cases[] = {
        {{"client", "--jar", jar, "--version", "   "}},
        {{"client", "--jar", jar, "--version", "../escape"}},
        {{"client", "--jar", jar, "--version", ".."}},
        {{"client", "--jar", (inputs / "page.html").string(), "--version", "1"}},
        {{"client", "--jar", (inputs / "missing.jar").string(), "--version", "1"}},
        {{"cache", "--dir", (inputs / "missing").string(), "--version", "1"}},
        {{"cache", "--dir", (inputs / "cache").string(), "--version", " "}},
        {{"launcher", "--installer", (inputs / "tiny.exe").string(), "--version", "2", "--base",
          "https://a.example"}},
        {{"launcher", "--installer", (inputs / "page.html").string(), "--version", "2", "--base",
          "https://a.example"}},
        {{"news", "--from", (inputs / "broken.json").string()}},
    };
    for (const auto& c : cases) {
        auto run = publish(c.words);
        EXPECT_EQ(run.exit_code, 1) << c.words[0] << " " << c.words[2] << ": " << run.err;
        EXPECT_NE(run.err.find("nothing was written"), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(site / "manifest.json"));
        EXPECT_FALSE(std::filesystem::exists(site / "download"));
        EXPECT_FALSE(std::filesystem::exists(site / "api"));
    }
    EXPECT_EQ(publish({"client", "--jar"}).exit_code, 2);
}

TEST_F(Publish, ConfigMovesOnlyTheAddressesGiven) {
    ASSERT_EQ(publish({"config", "--base", "https://morvane.example", "--cache-version-url",
                       "https://cdn.morvane.example/v.txt"})
                  .exit_code,
              0);
    EXPECT_EQ(read_text(site / "api/launcher/config"),
              "{\n  \"base_url\": \"https://morvane.example\",\n  \"cache\": {\n    \"version_url\": "
              "\"https://cdn.morvane.example/v.txt\"\n  }\n}");
}

}  // namespace
}  // namespace morvane
