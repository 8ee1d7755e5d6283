#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "core/json.h"
#include "support/cli_runner.h"
#include "support/faulty_proxy.h"
#include "support/nginx_site.h"
#include "support/sandbox.h"
#include "support/zip_writer.h"

// One cache download through a bad connection in front of a real web server: Debian's
// nginx, configured here on loopback, and the project's own demo website server.
namespace morvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kArchivePath = "/download/morvane/cache.zip";

// A server program this test started, stopped when the test ends.
class Child {
public:
    Child(const std::string& program, const std::vector<std::string>& arguments, const fs::path& log) {
        std::vector<std::string> all{program};
        all.insert(all.end(), arguments.begin(), arguments.end());
        m_pid = ::fork();
        if (m_pid != 0) return;
        std::vector<char*> argv;
        for (auto& argument : all) argv.push_back(argument.data());
        argv.push_back(nullptr);
        if (std::FILE* out = std::freopen(log.c_str(), "w", stdout)) ::dup2(::fileno(out), 2);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ~Child() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

private:
    pid_t m_pid = -1;
};

std::string random_bytes(std::size_t size) {
    std::string bytes;
    bytes.reserve(size);
    for (std::uint32_t state = 11; bytes.size() < size;) {
        state = state * 1664525u + 1013904223u;
        bytes.push_back(static_cast<char>(state >> 24));
    }
    return bytes;
}

enum class WebServer { Nginx, Devsite };

class WebServerResume : public testing::SandboxedHomeTest, public ::testing::WithParamInterface<WebServer> {
protected:
    void SetUp() override {
        testing::SandboxedHomeTest::SetUp();
        m_payload = random_bytes(6 << 20);
        m_archive = testing::make_zip({
            {.name = "maps/big.bin", .content = m_payload, .method = testing::ZipMethod::Stored},
            {.name = "cache_version.txt", .content = "c11"},
        });
        const fs::path site = sandbox() / "site";
        fs::create_directories(site / "download/morvane");
        testing::write_text(site / "download/morvane/cache.zip", m_archive);
        testing::write_text(site / "download/morvane/cache_version.txt", "c11\n");
        m_port = testing::free_loopback_port();
        if (GetParam() == WebServer::Nginx) {
            m_nginx = std::make_unique<testing::NginxSite>(sandbox() / "nginx", site);
            m_port = m_nginx->port();
        } else {
            m_server = std::make_unique<Child>(
                MORVANE_DEVSITE_PATH,
                std::vector<std::string>{"--root", site.string(), "--port", std::to_string(m_port)},
                sandbox() / "devsite.log");
        }
        const auto deadline = Clock::now() + 10s;
        while (!testing::accepts_connections(m_port) && Clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        ASSERT_TRUE(testing::accepts_connections(m_port)) << "the web server did not start";
    }

    // Runs download_cache through the proxy with the launcher's own patience.
    Json download_cache(testing::FaultyProxy& proxy) {
        auto run = testing::run_cli({"--website", proxy.origin(), "invoke", "download_cache", "{}"});
        auto answer = parse_json(run.out);
        EXPECT_TRUE(answer.ok()) << run.out << run.err;
        return answer.ok() ? *answer : Json();
    }

    void expect_installed() {
        EXPECT_EQ(testing::read_text(game_folder() / "maps/big.bin"), m_payload);
        EXPECT_EQ(testing::read_text(game_folder() / "cache_version.txt"), "c11");
    }

    std::string m_payload;
    std::string m_archive;
    int m_port = 0;
    std::unique_ptr<Child> m_server;
    std::unique_ptr<testing::NginxSite> m_nginx;
};

TEST_P(WebServerResume, ThreeCutsAreResumedAndTheArchiveCrossesAboutOnce) {
    const std::uint64_t quarter = m_archive.size() / 4;
    testing::FaultyProxy proxy(m_port, kArchivePath,
                               {testing::Fault{.after = quarter}, testing::Fault{.after = quarter},
                                testing::Fault{.after = quarter}});
    EXPECT_EQ(download_cache(proxy), Json::parse(R"({"ok":null})"));
    expect_installed();
    EXPECT_EQ(proxy.marked_connections(), 4u);
    EXPECT_LE(static_cast<double>(proxy.bytes_from_server()), 1.1 * static_cast<double>(m_archive.size()));
}

// The stall lasts a minute; the launcher gives the connection up after its stall time
// and resumes on a new one, long before the ten minutes of its time-out.
TEST_P(WebServerResume, AMinuteLongStallIsLeftBehind) {
    testing::FaultyProxy proxy(
        m_port, kArchivePath,
        {testing::Fault{.after = m_archive.size() / 3, .kind = testing::Fault::Kind::Stall, .stall = 60s}});
    const auto started = Clock::now();
    EXPECT_EQ(download_cache(proxy), Json::parse(R"({"ok":null})"));
    EXPECT_LT(Clock::now() - started, 55s);
    expect_installed();
    ASSERT_TRUE(proxy.stall_began() && proxy.resumed_after_stall());
    EXPECT_LT(*proxy.resumed_after_stall() - *proxy.stall_began(), 40s);
    EXPECT_LE(static_cast<double>(proxy.bytes_from_server()), 1.1 * static_cast<double>(m_archive.size()));
}

INSTANTIATE_TEST_SUITE_P(Servers, WebServerResume, ::testing::Values(WebServer::Nginx, WebServer::Devsite),
                         [](const auto& info) {
                             return info.param == WebServer::Nginx ? "nginx" : "devsite";
                         });

}  // namespace
}  // namespace morvane
