#include <gtest/gtest.h>

#include "core/json.h"
#include "support/cli_runner.h"
#include "support/sandbox.h"
#include "support/test_server.h"

namespace morvane::testing {
namespace {

class FetchUpdatesTest : public SandboxedHomeTest {
protected:
    CliRun fetch_updates() { return run_cli({"--website", m_server.origin(), "invoke", "fetch_updates"}); }

    TestServer m_server;
};

// The document reaches the page as the website wrote it: every key, in order, of
// any JSON kind, whatever the status.
TEST_F(FetchUpdatesTest, AnswersTheDocumentUnchanged) {
    struct Case {
        std::string name;
        int status;
        std::string document;
    } cases[] = {
        {"news", 200,
         R"({"success":true,"updates":[{"id":3,"title":"Patch","slug":"patch","date":"2024-05-01T10:00:00+02:00","excerpt":"x","featured_image":"/i.png","extra":{"z":1,"a":[null]}}],"zeta":1,"alpha":2})"},
        {"not successful", 200, R"({"success":false,"updates":[{"id":1}]})"},
        {"error status", 500, R"({"success":false,"message":"maintenance"})"},
        {"array", 200, R"([1,"two",{"three":3}])"},
        {"string", 200, R"("just text")"},
        {"number", 200, "42"},
    };
    for (const Case& c : cases) {
        m_server.serve("/api/updates/latest",
                       Reply{.status = c.status, .body = c.document, .content_type = "application/json"});
        CliRun run = fetch_updates();
        EXPECT_EQ(run.exit_code, 0) << c.name << run.err;
        EXPECT_EQ(run.out, R"({"ok":)" + c.document + "}\n") << c.name;
    }
    EXPECT_EQ(m_server.paths(), std::vector<std::string>(std::size(cases), "/api/updates/latest"));
}

TEST_F(FetchUpdatesTest, FailureTexts) {
    m_server.serve("/api/updates/latest",
                   Reply{.body = "<!DOCTYPE html>\n<html></html>", .content_type = "text/html"});
    Json answer = parse_json(fetch_updates().out).value();
    ASSERT_TRUE(answer.contains("error")) << answer.dump();
    EXPECT_EQ(answer["error"].get<std::string>().rfind("Failed to parse response: ", 0), 0u) << answer.dump();

    m_server.serve("/api/updates/latest", Reply{.body = R"({"success":true,)", .stated_length = 5000});
    answer = parse_json(fetch_updates().out).value();
    EXPECT_EQ(answer["error"].get<std::string>().rfind("Failed to parse response: ", 0), 0u) << answer.dump();

    CliRun refused = run_cli({"--website", "http://127.0.0.1:1", "invoke", "fetch_updates"});
    answer = parse_json(refused.out).value();
    EXPECT_EQ(answer["error"].get<std::string>().rfind("Failed to fetch updates: ", 0), 0u) << answer.dump();
}

}  // namespace
}  // namespace morvane::testing
