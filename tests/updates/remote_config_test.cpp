#include "updates/remote_config.h"

#include <gtest/gtest.h>

#include "support/net_support.h"
#include "support/test_server.h"

namespace morvane::testing {
namespace {

using namespace std::chrono_literals;

// Everything read, in one comparable value; absent sections stay null.
Json describe(const RemoteLauncherConfig& config) {
    Json out = {
        {"base_url", config.base_url}, {"launcher", nullptr}, {"client", nullptr}, {"cache", nullptr}};
    if (config.launcher) {
        Json platforms = Json::object();
        for (const auto& [key, p] : config.launcher->platforms)
            platforms[key] = {{"url", p.url}, {"version", p.version}, {"size", p.size}, {"hash", p.hash}};
        out["launcher"] = {{"version", config.launcher->version},
                           {"mandatory", config.launcher->mandatory},
                           {"changelog", config.launcher->changelog},
                           {"platforms", platforms}};
    }
    if (config.client)
        out["client"] = {{"manifest_url", config.client->manifest_url},
                         {"download_pattern", config.client->download_pattern}};
    if (config.cache) {
        out["cache"] = {{"version_url", config.cache->version_url},
                        {"download_url", config.cache->download_url},
                        {"published_version", nullptr},
                        {"ready", nullptr}};
        if (config.cache->published_version)
            out["cache"]["published_version"] = *config.cache->published_version;
        if (config.cache->ready) out["cache"]["ready"] = *config.cache->ready;
    }
    return out;
}

const Json kEmpty = describe(RemoteLauncherConfig{});

Json with(Json base, const std::string& key, Json value) {
    base[key] = std::move(value);
    return base;
}

class RemoteConfigTest : public ::testing::Test {
protected:
    RemoteLauncherConfig fetch(std::chrono::milliseconds timeout = 20s) {
        auto client = client_with_timeout(timeout);
        return fetch_remote_config(client, m_settings, Folders(Folders::Places{}));
    }

    TestServer m_server;
    Settings m_settings = settings_for(m_server.origin());
};

TEST_F(RemoteConfigTest, ReadsTheDocumentUnderItsRules) {
    const Json client = {{"manifest_url", "https://cdn.example/m.json"},
                         {"download_pattern", "https://cdn.example/{os}/{version}"}};
    const Json cache = {{"version_url", "https://cdn.example/v.txt"},
                        {"download_url", "https://cdn.example/c.zip"},
                        {"published_version", nullptr},
                        {"ready", nullptr}};
    struct Case {
        std::string name;
        std::string document;
        Json expected;
    } cases[] = {
        {"all sections",
         R"({"base_url":"https://elsewhere.example","client":{"manifest_url":"https://cdn.example/m.json","download_pattern":"https://cdn.example/{os}/{version}"},
             "cache":{"version_url":"https://cdn.example/v.txt","download_url":"https://cdn.example/c.zip","published_version":"7","ready":true},
             "launcher":{"version":"1.5.0","mandatory":false,"changelog":"notes","platforms":{"windows":{"url":"https://cdn.example/s.exe","version":"1.5.1","size":123,"hash":"ab"}}}})",
         Json{{"base_url", "https://elsewhere.example"},
              {"launcher",
               {{"version", "1.5.0"},
                {"mandatory", false},
                {"changelog", "notes"},
                {"platforms",
                 {{"windows",
                   {{"url", "https://cdn.example/s.exe"},
                    {"version", "1.5.1"},
                    {"size", 123},
                    {"hash", "ab"}}}}}}},
              {"client", client},
              {"cache", with(with(cache, "published_version", "7"), "ready", true)}}},
        {"null sections are absent", R"({"client":null,"cache":null,"launcher":null})", kEmpty},
        {"empty object", "{}", kEmpty},
        {"unknown keys at every level",
         R"({"extra":1,"client":{"manifest_url":"https://cdn.example/m.json","x":[1]},"launcher":{"platforms":{"windows":{"url":"u","y":null}},"z":{}}})",
         with(with(kEmpty, "client",
                   {{"manifest_url", "https://cdn.example/m.json"}, {"download_pattern", ""}}),
              "launcher",
              {{"version", ""},
               {"mandatory", true},
               {"changelog", ""},
               {"platforms", {{"windows", {{"url", "u"}, {"version", ""}, {"size", 0}, {"hash", ""}}}}}})},
        {"strings are not trimmed", R"({"base_url":"  x  "})", with(kEmpty, "base_url", "  x  ")},
        {"positional launcher records",
         R"({"launcher":["2.0.0",false,"c",{"windows":["https://cdn.example/s.msi","",5,"h"]}]})",
         with(kEmpty, "launcher",
              {{"version", "2.0.0"},
               {"mandatory", false},
               {"changelog", "c"},
               {"platforms",
                {{"windows",
                  {{"url", "https://cdn.example/s.msi"}, {"version", ""}, {"size", 5}, {"hash", "h"}}}}}})},
        {"short positional launcher", R"({"launcher":["2.0.0"]})",
         with(kEmpty, "launcher",
              {{"version", "2.0.0"}, {"mandatory", true}, {"changelog", ""}, {"platforms", Json::object()}})},
        {"null string spoils everything",
         R"({"client":{"manifest_url":null},"cache":{"version_url":"https://cdn.example/v.txt"}})", kEmpty},
        {"number for a string", R"({"base_url":5})", kEmpty},
        {"duplicate section", R"({"client":{},"client":{}})", kEmpty},
        {"duplicate nested key", R"({"cache":{"ready":true,"ready":false}})", kEmpty},
        {"mistyped flag", R"({"cache":{"ready":"yes"}})", kEmpty},
        {"negative size", R"({"launcher":{"platforms":{"windows":{"size":-1}}}})", kEmpty},
        {"launcher not a record", R"({"launcher":"1.5.0"})", kEmpty},
        {"long positional launcher", R"({"launcher":["1",true,"",{},"extra"]})", kEmpty},
        {"positional client refused", R"({"client":["a","b"]})", kEmpty},
        {"top level array", R"([])", kEmpty},
        {"something after the document", R"({"base_url":"a"} {})", kEmpty},
        {"white space after the document", "{\"base_url\":\"a\"}  \r\n\t", with(kEmpty, "base_url", "a")},
        {"not json", "<!DOCTYPE html>", kEmpty},
    };
    for (const Case& c : cases) {
        m_server.serve("/api/launcher/config", Reply{.body = c.document, .content_type = "application/json"});
        EXPECT_EQ(describe(fetch()).dump(), c.expected.dump()) << c.name;
    }
    EXPECT_EQ(m_server.count("/api/launcher/config"), std::size(cases));
}

TEST_F(RemoteConfigTest, UnavailableConfigurationGivesTheEmptyDocument) {
    const std::string valid = R"({"client":{"manifest_url":"https://cdn.example/m.json"}})";
    m_server.serve("/api/launcher/config", Reply{.status = 404, .body = valid});
    EXPECT_EQ(describe(fetch()).dump(), kEmpty.dump());
    m_server.serve("/api/launcher/config", Reply{.status = 500, .body = valid});
    EXPECT_EQ(describe(fetch()).dump(), kEmpty.dump());
    m_server.serve("/api/launcher/config", Reply{.body = valid, .head_delay = 5s});
    EXPECT_EQ(describe(fetch(300ms)).dump(), kEmpty.dump());
    m_server.serve("/api/launcher/config", Reply{.body = valid, .stated_length = 1000});
    EXPECT_EQ(describe(fetch()).dump(), kEmpty.dump());
}

TEST(RemoteConfigAddresses, ConfiguredAddressWhenPresentAndNotEmptyElseFallback) {
    Settings settings = settings_for("https://site.example");
    RemoteLauncherConfig none;
    EXPECT_EQ(client_manifest_address(none, settings), "https://site.example/manifest.json");
    EXPECT_EQ(client_download_pattern(none, settings), "https://site.example/download/{os}/{version}");
    EXPECT_EQ(cache_version_address(none, settings),
              "https://site.example/download/morvane/cache_version.txt");
    EXPECT_EQ(cache_archive_address(none, settings), "https://site.example/download/morvane/cache.zip");

    RemoteLauncherConfig configured;
    configured.base_url = "https://ignored.example";
    configured.client = RemoteClientUrls{"", "https://cdn.example/{os}-{version}"};
    configured.cache = RemoteCacheUrls{"https://cdn.example/v.txt", "", std::nullopt, std::nullopt};
    EXPECT_EQ(client_manifest_address(configured, settings), "https://site.example/manifest.json");
    EXPECT_EQ(client_download_pattern(configured, settings), "https://cdn.example/{os}-{version}");
    EXPECT_EQ(cache_version_address(configured, settings), "https://cdn.example/v.txt");
    EXPECT_EQ(cache_archive_address(configured, settings), "https://site.example/download/morvane/cache.zip");
}

}  // namespace
}  // namespace morvane::testing
