#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "net/http_client.h"
#include "support/sandbox.h"
#include "support/test_server.h"
#include "updates/cache_check.h"
#include "updates/client_update_check.h"
#include "updates/news.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using testing::Connections;
using testing::read_text;
using testing::TestServer;
using testing::Tls;
using testing::write_text;

constexpr const char* kNewsPath = "/api/updates/latest";
constexpr const char* kNews = R"({"success":true,"updates":[]})";

// Websites over TLS on loopback that keep their connections open, as real ones do.
class ConnectionShareTest : public testing::SandboxedTest {
protected:
    void SetUp() override {
        SandboxedTest::SetUp();
        website.serve_text(kNewsPath, kNews, "application/json");
        settings.website_origin = website.origin();
        settings.tls_ca_file = website.ca_file();
    }

    // A trust store holding the authorities of all the given servers.
    std::string trust_file(const std::vector<const TestServer*>& servers, const std::string& name) {
        std::string bundle;
        for (const TestServer* server : servers) bundle += read_text(server->ca_file());
        write_text(sandbox() / name, bundle);
        return (sandbox() / name).string();
    }

    void expect_news(const Settings& with) {
        auto news = fetch_updates(with, Folders(Folders::Places{}));
        ASSERT_TRUE(news.ok()) << news.error();
        EXPECT_EQ(dump_compact(*news), kNews);
    }

    TestServer website{Tls::On, Connections::KeepAlive};
    Settings settings;
};

// The start-up's commands one after another: every request to the website rides on one
// connection, and the content host named by the remote configuration gets its own.
TEST_F(ConnectionShareTest, CommandsInTurnOpenOneConnectionPerOrigin) {
    TestServer content_host{Tls::On, Connections::KeepAlive};
    content_host.serve_text("/cache_version.txt", "c7\n");
    website.serve_text("/api/launcher/config",
                       R"({"cache": {"version_url": ")" + content_host.url("/cache_version.txt") + R"("}})",
                       "application/json");
    website.serve_text("/manifest.json", R"({"latest": {"standalone": "1.0"}, "files": []})",
                       "application/json");
    settings.tls_ca_file = trust_file({&website, &content_host}, "both.pem");

    expect_news(settings);
    auto client = check_for_updates(settings, folders());
    ASSERT_TRUE(client.ok()) << client.error();
    auto cache = check_cache_updates(settings, folders());
    ASSERT_TRUE(cache.ok()) << cache.error();
    EXPECT_EQ(cache->latest_version, "c7");
    expect_news(settings);

    EXPECT_EQ(website.paths(), (std::vector<std::string>{kNewsPath, "/api/launcher/config", "/manifest.json",
                                                         "/api/launcher/config", kNewsPath}));
    EXPECT_EQ(website.connections(), 1u);
    EXPECT_EQ(content_host.count("/cache_version.txt"), 1u);
    EXPECT_EQ(content_host.connections(), 1u);
}

// A connection, or a TLS session, is taken over only by a request to the same origin
// under the same TLS options; anything else gets a connection and a handshake of its own,
// and a trust store that does not vouch for the server fails as it would on its own.
TEST_F(ConnectionShareTest, OnlyTheSameOriginAndTlsOptionsTakeAConnectionOver) {
    expect_news(settings);
    ASSERT_EQ(website.connections(), 1u);

    TestServer stranger{Tls::On};
    fs::copy_file(website.ca_file(), sandbox() / "copy.pem");
    struct Case {
        std::string name;
        std::string origin;
        std::string ca_file;
        bool trusted;
        std::size_t connections_after;
    } cases[] = {
        {"same origin and options", website.origin(), website.ca_file(), true, 1},
        {"same server under another name", "https://localhost:" + std::to_string(website.port()),
         website.ca_file(), true, 2},
        {"same authority from another trust store", website.origin(), (sandbox() / "copy.pem").string(), true,
         3},
        {"a trust store that does not vouch for the server", website.origin(), stranger.ca_file(), false, 3},
    };
    for (const Case& c : cases) {
        Settings with = settings;
        with.website_origin = c.origin;
        with.tls_ca_file = c.ca_file;
        auto news = fetch_updates(with, Folders(Folders::Places{}));
        if (c.trusted) {
            EXPECT_TRUE(news.ok()) << c.name << ": " << news.error();
        } else {
            ASSERT_FALSE(news.ok()) << c.name;
            EXPECT_EQ(news.error().rfind("Failed to fetch updates: SSL certificate problem", 0), 0u)
                << c.name << ": " << news.error();
        }
        EXPECT_EQ(website.connections(), c.connections_after) << c.name;
    }
    // None of the new handshakes took over the first one's session either.
    EXPECT_EQ(website.resumed_tls_sessions(), 0u);
}

// A website that closes every connection still gets one full handshake: the next
// command resumes the session.
TEST_F(ConnectionShareTest, CommandsResumeTheTlsSessionOfAnEarlierOne) {
    TestServer closing{Tls::On};
    closing.serve_text(kNewsPath, kNews, "application/json");
    Settings with = settings;
    with.website_origin = closing.origin();
    with.tls_ca_file = closing.ca_file();

    expect_news(with);
    expect_news(with);
    expect_news(with);
    EXPECT_EQ(closing.connections(), 3u);
    EXPECT_EQ(closing.resumed_tls_sessions(), 2u);
}

// One client at a time uses the kept connections; a command that runs while another
// holds them opens its own, and the kept one is there again for the next.
TEST_F(ConnectionShareTest, ACommandOverlappingAnotherOpensItsOwnConnection) {
    {
        auto holder = new_http_client(15, settings);
        ASSERT_TRUE(holder.ok()) << holder.error();
        ASSERT_TRUE(std::holds_alternative<HttpResponse>(holder->get(website.url(kNewsPath))));
        expect_news(settings);
        EXPECT_EQ(website.connections(), 2u);
    }
    expect_news(settings);
    EXPECT_EQ(website.connections(), 2u);
}

// Commands on several threads at once all get their answers, within a time budget.
TEST_F(ConnectionShareTest, CommandsOnManyThreadsAllSucceed) {
    std::vector<std::future<int>> workers;
    for (int worker = 0; worker < 4; ++worker)
        workers.push_back(std::async(std::launch::async, [this] {
            int answered = 0;
            for (int round = 0; round < 10; ++round)
                answered += fetch_updates(settings, Folders(Folders::Places{})).ok() ? 1 : 0;
            return answered;
        }));
    for (auto& worker : workers) {
        ASSERT_EQ(worker.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        EXPECT_EQ(worker.get(), 10);
    }
    EXPECT_EQ(website.count(kNewsPath), 40u);
}

}  // namespace
}  // namespace morvane
