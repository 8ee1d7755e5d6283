#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "net/http_client.h"
#include "platform/process.h"
#include "support/sandbox.h"

namespace morvane {
namespace {

using testing::write_text;

// Starts morvane-devsite on the folder and reads the origin from its first line.
class DevSite : public testing::SandboxedTest {
protected:
    void start(std::vector<std::string> extra = {}) {
        write_text(sandbox() / "site/api/updates/latest", R"({"success":true})");
        write_text(sandbox() / "site/download/morvane/cache.zip", std::string(300 * 1024, 'z'));
        write_text(sandbox() / "site/images/a.png", "png");
        write_text(sandbox() / "secret.txt", "outside the root");
        std::vector<std::string> args = {"--root", (sandbox() / "site").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        auto started =
            platform::spawn_process({MORVANE_DEVSITE_PATH, args, std::nullopt, platform::StreamMode::Null,
                                     platform::StreamMode::Pipe, platform::StreamMode::Inherit});
        ASSERT_TRUE(started.ok()) << started.error();
        m_process.emplace(std::move(started.value()));
        auto out = m_process->take_stdout();
        std::string line;
        char c;
        while (::read(out.get(), &c, 1) == 1 && c != '\n') line.push_back(c);
        m_stdout = std::move(out);
        auto at = line.find("http://");
        ASSERT_NE(at, std::string::npos) << line;
        origin = line.substr(at);
    }
    void TearDown() override {
        if (m_process) ::kill(m_process->pid(), SIGTERM), m_process->wait();
        SandboxedTest::TearDown();
    }

    std::variant<HttpResponse, HttpFailure> get(const std::string& path) {
        auto client = new_http_client(15, Settings{});
        return client->get(origin + path);
    }

    std::string origin;

private:
    std::optional<platform::Process> m_process;
    platform::UniqueFd m_stdout;
};

TEST_F(DevSite, ServesTheTreeWithWebsiteContentTypesAndNothingOutsideIt) {
    start();
    struct Case {
        const char* path;
        long status;
        const char* type;
    } cases[] = {
        {"/api/updates/latest", 200, "application/json"},
        {"/images/a.png", 200, "image/png"},
        {"/download/morvane/cache.zip", 200, "application/zip"},
        {"/missing", 404, "text/plain"},
        {"/../secret.txt", 404, "text/plain"},
        {"/images/../../secret.txt", 404, "text/plain"},
    };
    for (const auto& c : cases) {
        auto answer = get(c.path);
        ASSERT_TRUE(std::holds_alternative<HttpResponse>(answer)) << c.path;
        const auto& response = std::get<HttpResponse>(answer);
        EXPECT_EQ(response.head.status, c.status) << c.path;
        EXPECT_EQ(response.head.content_type, c.type) << c.path;
        EXPECT_EQ(response.body.find("outside the root"), std::string::npos);
    }
}

TEST_F(DevSite, ThrottledDownloadsStillArriveWhole) {
    start({"--rate", "1024"});
    auto answer = get("/download/morvane/cache.zip");
    ASSERT_TRUE(std::holds_alternative<HttpResponse>(answer));
    EXPECT_EQ(std::get<HttpResponse>(answer).body, std::string(300 * 1024, 'z'));
}

}  // namespace
}  // namespace morvane
