#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <mutex>
#include <vector>

#include "content_support.h"
#include "crypto/sha256.h"
#include "support/sandbox.h"
#include "support/test_server.h"
#include "support/zip_writer.h"
#include "updates/client_download.h"
#include "updates/client_update_check.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::Reply;
using testing::TestServer;
using testing::write_text;

const std::string kJar = testing::make_zip({{.name = "Main.class", .content = "client v2"}});

std::string manifest_json(const std::string& version, const std::string& files) {
    return R"({"latest": {"standalone": ")" + version + R"("}, "files": [)" + files + "]}";
}

std::string standalone_entry(const std::string& version, const std::string& hash,
                             const std::string& extra = "", std::size_t size = 123) {
    return R"({"os": "standalone", "version": ")" + version + R"(", "size": )" + std::to_string(size) +
           R"(, "hash": ")" + hash + "\"" + extra + "}";
}

class ClientUpdate : public testing::SandboxedTest {
protected:
    void SetUp() override {
        SandboxedTest::SetUp();
        settings = testing::website_settings(server.origin());
    }

    void publish(const std::string& version, const std::string& files) {
        server.serve("/manifest.json",
                     Reply{.body = manifest_json(version, files), .content_type = "application/json"});
    }
    void install(const std::string& version, const std::string& client) {
        write_text(local_dir() / "manifest.json", manifest_json(version, standalone_entry(version, "ab")));
        write_text(local_dir() / "client.jar", client);
    }
    UpdateInfo check_ok() {
        auto info = check_for_updates(settings, folders());
        EXPECT_TRUE(info.ok()) << info.error();
        return info.ok() ? *info : UpdateInfo{};
    }
    UpdateInfo info_for(const std::string& hash, const std::optional<std::string>& url = std::nullopt) {
        return UpdateInfo{true, "2.0", FileEntry{"standalone", "2.0", url, kJar.size(), hash, std::nullopt}};
    }

    TestServer server;
    Settings settings;
    testing::RecordingEvents events;
};

TEST_F(ClientUpdate, DecidesFromTheInstalledVersionAndTheStoredClient) {
    struct Case {
        const char* what;
        std::optional<std::string> local_manifest;
        std::optional<std::string> stored_client;
        std::string remote;
        bool expected;
    };
    const std::string html = "<!DOCTYPE html><html>error</html>";
    const Case cases[] = {
        {"first start", std::nullopt, std::nullopt, "1.4", true},
        {"up to date", manifest_json("1.4", ""), kJar, "1.4", false},
        {"mixed signature still a zip", manifest_json("1.4", ""), std::string("PK\x03\x06rest", 8), "1.4",
         false},
        {"client deleted", manifest_json("1.4", ""), std::nullopt, "1.4", true},
        {"client empty", manifest_json("1.4", ""), "", "1.4", true},
        {"client is a web page", manifest_json("1.4", ""), html, "1.4", true},
        {"no ordering of versions", manifest_json("1.10.0", ""), kJar, "1.2.0", true},
        {"local manifest damaged", "{not json", kJar, "1.4", true},
        {"local manifest without latest", R"({"files": []})", kJar, "1.4", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(local_dir());
        if (c.local_manifest) write_text(local_dir() / "manifest.json", *c.local_manifest);
        if (c.stored_client) write_text(local_dir() / "client.jar", *c.stored_client);
        publish(c.remote, "");
        UpdateInfo info = check_ok();
        EXPECT_EQ(info.update_available, c.expected);
        EXPECT_EQ(info.version, c.remote);
    }
}

TEST_F(ClientUpdate, HandsOverTheFirstStandaloneEntryAsWritten) {
    publish("2.0", R"({"os": "windows", "version": "w", "size": 1, "hash": "00"},)" +
                       standalone_entry("2.0", "aa") + "," +
                       standalone_entry("2.1", "bb", R"(, "url": "u")"));
    UpdateInfo info = check_ok();
    EXPECT_EQ(dump_compact(to_json(info)),
              R"({"updateAvailable":true,"version":"2.0","file":)"
              R"({"os":"standalone","version":"2.0","size":123,"hash":"aa","changelog":null}})");

    publish("2.0", R"({"os": "windows", "version": "w", "size": 1, "hash": "00"})");
    EXPECT_FALSE(check_ok().file.has_value());
}

TEST_F(ClientUpdate, ReadsTheManifestWhereverTheConfigurationPointsAndWhateverTheStatus) {
    server.serve("/api/launcher/config", Reply{.body = R"({"client": {"manifest_url": ")" +
                                                       server.url("/elsewhere.json") + R"("}})"});
    server.serve("/elsewhere.json", Reply{.status = 503, .body = manifest_json("3.0", "")});
    EXPECT_EQ(check_ok().version, "3.0");
    EXPECT_EQ(server.count("/manifest.json"), 0u);
}

TEST_F(ClientUpdate, CheckFailsWithTheTextsThePageShows) {
    struct Case {
        const char* what;
        Reply reply;
        std::string error;
    };
    const Case cases[] = {
        {"error page", Reply{.status = 404, .body = "<html>"},
         "Failed to parse manifest: parse error at line 1"},
        {"negative size",
         Reply{
             .body =
                 R"({"latest": {"standalone": "1"}, "files": [{"os": "standalone", "version": "1", "size": -1, "hash": "ab"}]})"},
         "Failed to parse manifest: invalid value: integer `-1`, expected u64"},
        {"missing standalone", Reply{.body = R"({"latest": {}, "files": []})"},
         "Failed to parse manifest: missing field `standalone`"},
        {"body cut short", Reply{.body = "{", .stated_length = 4000}, "Failed to parse manifest: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.serve("/manifest.json", c.reply);
        auto info = check_for_updates(settings, folders());
        ASSERT_FALSE(info.ok());
        EXPECT_TRUE(info.error().starts_with(c.error)) << info.error();
    }
    auto unreachable = check_for_updates(testing::website_settings(testing::closed_origin()), folders());
    ASSERT_FALSE(unreachable.ok());
    EXPECT_TRUE(unreachable.error().starts_with("Failed to fetch manifest: ")) << unreachable.error();
}

TEST_F(ClientUpdate, DownloadStoresTheVerifiedClientAndRecordsTheVersion) {
    publish("2.0", standalone_entry("2.0", sha256_hex(kJar), "", kJar.size()));
    server.serve("/download/standalone/2.0", Reply{.body = kJar});
    install("1.0", "PK\x03\x04 old client");
    UpdateInfo info = check_ok();
    ASSERT_TRUE(info.update_available);
    // The record carries the check's version even where the entry says another.
    info.file->version = "2.0";
    info.version = "2.0-final";
    ASSERT_TRUE(download_update(info, &events, settings, folders()).ok());

    EXPECT_EQ(read_text(local_dir() / "client.jar"), kJar);
    EXPECT_EQ(read_text(local_dir() / "manifest.json"), R"({
  "latest": {
    "standalone": "2.0-final",
    "windows": null,
    "macos": null,
    "linux": null
  },
  "files": [
    {
      "os": "standalone",
      "version": "2.0",
      "size": )" + std::to_string(kJar.size()) + R"(,
      "hash": ")" + sha256_hex(kJar) + R"(",
      "changelog": null
    }
  ]
})");
    auto recorded = events.events();
    ASSERT_FALSE(recorded.empty());
    EXPECT_EQ(recorded.back().first, "download-progress");
    EXPECT_EQ(recorded.back().second["label"], "Downloading client update...");
    EXPECT_EQ(recorded.back().second["percentage"], 100);

    publish("2.0-final", standalone_entry("2.0", sha256_hex(kJar)));
    EXPECT_FALSE(check_ok().update_available);
}

TEST_F(ClientUpdate, ChoosesTheDownloadAddress) {
    const std::string cdn = "https://cdn.morvane.example";
    RemoteLauncherConfig configured;
    configured.client = RemoteClientUrls{"", "https://morvane.example/files/{os}-{version}.jar"};
    RemoteLauncherConfig twice;
    twice.client = RemoteClientUrls{"", "https://dl.morvane.example/{os}/{version}/{os}.jar"};
    RemoteLauncherConfig empty_pattern;
    empty_pattern.client = RemoteClientUrls{"https://morvane.example/m.json", ""};
    struct Case {
        const char* what;
        std::optional<std::string> url;
        RemoteLauncherConfig config;
        std::string expected;
        std::string version = "1.4";
    };
    const Case cases[] = {
        {"fallback", std::nullopt, {}, "https://morvane.example/download/standalone/1.4"},
        {"url on the content host", cdn + "/client/1.4.jar", configured, cdn + "/client/1.4.jar"},
        {"url elsewhere", "https://evil.example/c.jar", configured,
         "https://morvane.example/files/standalone-1.4.jar"},
        {"content host in capitals",
         "https://CDN.morvane.example/c.jar",
         {},
         "https://morvane.example/download/standalone/1.4"},
        {"content host without the slash",
         cdn + ".evil.example/c.jar",
         {},
         "https://morvane.example/download/standalone/1.4"},
        {"placeholders twice", std::nullopt, twice,
         "https://dl.morvane.example/standalone/1.4/standalone.jar"},
        {"version with escape, query and fragment marks", std::nullopt, configured,
         "https://morvane.example/files/standalone-1.4%23rc%3F1%25.jar", "1.4#rc?1%"},
        {"empty pattern", std::nullopt, empty_pattern, "https://morvane.example/download/standalone/1.4"},
    };
    Settings production = testing::website_settings("https://morvane.example");
    production.content_host = cdn;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FileEntry entry{"standalone", c.version, c.url, 1, "ab", std::nullopt};
        EXPECT_EQ(client_download_address(entry, c.config, production), c.expected);
    }
}

TEST_F(ClientUpdate, DownloadsFromTheContentHostUrlInsteadOfThePattern) {
    settings.content_host = server.origin();
    server.serve("/api/launcher/config", Reply{.body = R"({"client": {"download_pattern": ")" +
                                                       server.url("/pattern/{os}") + R"("}})"});
    server.serve("/cdn/client.jar", Reply{.body = kJar});
    ASSERT_TRUE(download_update(info_for(sha256_hex(kJar), server.url("/cdn/client.jar")), nullptr, settings,
                                folders())
                    .ok());
    EXPECT_EQ(server.count("/cdn/client.jar"), 1u);
    EXPECT_EQ(server.count("/pattern/standalone"), 0u);
}

// Versions and configured addresses reach the website the way any URL reader would
// send them: blanks and non-ASCII letters percent-encoded in capitals, valid escapes kept.
TEST_F(ClientUpdate, AddressesAreEncodedTheWayAUrlReaderWould) {
    std::mutex mutex;
    std::vector<std::string> targets;
    auto serve_jar = [&](const std::string& decoded_path) {
        server.handle(decoded_path, [&](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(mutex);
            targets.push_back(request.target);
            response.set_content(kJar, "application/java-archive");
        });
    };
    struct Case {
        const char* what;
        std::string pattern;  // empty: the fallback
        std::string version;
        std::string decoded_path;
        std::string target;
    } cases[] = {
        {"blank in the version", "", "1.4 beta", "/download/standalone/1.4 beta",
         "/download/standalone/1.4%20beta"},
        {"non-ASCII version", "", "2.0-\xC3\xA4", "/download/standalone/2.0-\xC3\xA4",
         "/download/standalone/2.0-%C3%A4"},
        {"configured pattern", "/files/{os} {version}.jar?tag=\xC3\xBC%2Fx&v={version}", "1.5",
         "/files/standalone 1.5.jar", "/files/standalone%201.5.jar?tag=%C3%BC%2Fx&v=1.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        targets.clear();
        serve_jar(c.decoded_path);
        const std::string config =
            c.pattern.empty() ? "{}"
                              : R"({"client": {"download_pattern": ")" + server.url(c.pattern) + R"("}})";
        server.serve("/api/launcher/config", Reply{.body = config, .content_type = "application/json"});
        UpdateInfo info = info_for(sha256_hex(kJar));
        info.file->version = c.version;
        auto downloaded = download_update(info, nullptr, settings, folders());
        EXPECT_TRUE(downloaded.ok()) << downloaded.error();
        std::lock_guard lock(mutex);
        EXPECT_EQ(targets, std::vector<std::string>{c.target});
    }

    // A configured manifest address is read the same way.
    server.serve("/api/launcher/config", Reply{.body = R"({"client": {"manifest_url": ")" +
                                                       server.url("/my manifest.json") + R"("}})"});
    server.serve("/my manifest.json", Reply{.body = manifest_json("3.0", "")});
    EXPECT_EQ(check_ok().version, "3.0");
}

TEST_F(ClientUpdate, AMismatchedDigestLeavesNoClientAndNoNewRecord) {
    server.serve("/download/standalone/2.0", Reply{.body = kJar});
    const std::string actual = sha256_hex(kJar);
    std::string capitals = actual;
    for (char& c : capitals) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string& expected : {std::string(64, '0'), capitals, " " + actual}) {
        SCOPED_TRACE(expected);
        install("1.0", "PK\x03\x04 old client");
        auto downloaded = download_update(info_for(expected), nullptr, settings, folders());
        ASSERT_FALSE(downloaded.ok());
        EXPECT_EQ(downloaded.error(), "Download failed integrity check. Expected hash " + expected +
                                          ", got " + actual + ". Try again or contact support.");
        EXPECT_FALSE(fs::exists(local_dir() / "client.jar"));
        EXPECT_EQ(read_text(local_dir() / "manifest.json"),
                  manifest_json("1.0", standalone_entry("1.0", "ab")));
    }
}

TEST_F(ClientUpdate, DownloadFailuresLeaveTheStoredClientAlone) {
    server.serve("/download/standalone/2.0",
                 Reply{.body = "<!DOCTYPE html>\n<html>oops</html>", .content_type = "text/html"});
    install("1.0", "PK\x03\x04 old client");
    auto downloaded = download_update(info_for(sha256_hex(kJar)), nullptr, settings, folders());
    ASSERT_FALSE(downloaded.ok());
    EXPECT_EQ(downloaded.error(),
              "Download from " + server.url("/download/standalone/2.0") +
                  " is not a valid client JAR (got 33 bytes). Server may have returned an error "
                  "page: <!DOCTYPE html>");
    EXPECT_EQ(read_text(local_dir() / "client.jar"), "PK\x03\x04 old client");

    auto no_file = download_update(UpdateInfo{true, "2.0", std::nullopt}, nullptr, settings, folders());
    ASSERT_FALSE(no_file.ok());
    EXPECT_EQ(no_file.error(), "No file entry found");
    EXPECT_EQ(server.count("/api/launcher/config"), 1u);  // only the first download asked anything
}

}  // namespace
}  // namespace morvane
