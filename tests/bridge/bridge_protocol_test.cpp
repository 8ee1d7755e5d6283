#include "bridge/bridge_protocol.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <vector>

#include "commands.h"
#include "core/version.h"
#include "support/cli_runner.h"
#include "support/sandbox.h"

namespace morvane::bridge {
namespace {

using namespace std::chrono_literals;

// Records what the protocol hands the page and asks of the window.
class RecordingTransport final : public BridgeTransport {
public:
    void send(const std::string& text) override {
        std::lock_guard lock(m_mutex);
        m_sent.push_back(text);
        m_changed.notify_all();
    }
    void post(std::function<void()> task) override { task(); }
    void minimize() override { note("minimize"); }
    void close() override { note("close"); }
    void start_drag() override { note("drag"); }

    std::vector<std::string> take_sent() {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_sent, {});
    }
    std::vector<std::string> take_window() {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_window, {});
    }
    bool wait_for_sent(size_t count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 10s, [&] { return m_sent.size() >= count; });
    }

private:
    void note(const std::string& what) {
        std::lock_guard lock(m_mutex);
        m_window.push_back(what);
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_sent;
    std::vector<std::string> m_window;
};

struct Row {
    const char* request;
    std::string reply;   // empty: nothing goes back
    const char* window;  // what the window was asked, empty for nothing
};

// The launcher's own command table behind the protocol, as the page and the harness
// reach it. Every row is answered at once (synchronous commands and the protocol's own
// refusals), so the replies come in the order of the requests.
const std::string kVersion = kLauncherVersion;
const Row kRows[] = {
    {R"({"kind":"invoke","id":1,"name":"get_launcher_version","args":{}})",
     R"({"id":1,"ok":")" + kVersion + R"("})", ""},
    {R"({"kind":"invoke","id":"two","name":"write_log","args":{"message":"from the bridge"}})",
     R"({"id":"two","ok":null})", ""},
    {R"({"id":{"nested":[1]},"name":"get_launcher_version","kind":"invoke"})",
     R"({"id":{"nested":[1]},"ok":")" + kVersion + R"("})", ""},
    {R"({"kind":"invoke","id":"quote\" back\\","name":"nope"})",
     R"({"id":"quote\" back\\","error":"command nope not found"})", ""},
    {R"({"kind":"invoke","id":3,"name":"GET_LAUNCHER_VERSION"})",
     R"({"id":3,"error":"command GET_LAUNCHER_VERSION not found"})", ""},
    {R"({"kind":"invoke","id":4,"name":"write_log","args":{"message":5}})",
     R"({"id":4,"error":"invalid args `message` for command `write_log`: invalid type: integer `5`, expected a string"})",
     ""},
    {R"({"kind":"invoke","id":5,"name":"open_url","args":{}})",
     R"({"id":5,"error":"invalid args `url` for command `open_url`: command open_url missing required key url"})",
     ""},
    {R"({"kind":"invoke","id":6,"name":7})", R"({"id":6,"error":"bridge: a call needs a command name"})", ""},
    {R"({"kind":"window","id":7,"action":"minimize"})", R"({"id":7,"ok":null})", "minimize"},
    {R"({"kind":"window","id":8,"action":"maximize"})",
     R"({"id":8,"error":"bridge: unknown window action maximize"})", ""},
    {R"({"kind":"teleport","id":9})", R"({"id":9,"error":"bridge: unknown request teleport"})", ""},
    {R"({"kind":"drag"})", "", "drag"},
    {R"({"kind":"invoke","name":"get_launcher_version"})", "", ""},
    {R"({"id":10,"name":"get_launcher_version"})", "", ""},
    {"not json at all", "", ""},
    {"", "", ""},
    {R"({"kind":"window","id":11,"action":"close"})", R"({"id":11,"ok":null})", "close"},
};

class PageBridgeProtocol : public testing::SandboxedHomeTest {
protected:
    CommandContext context() const { return {builtin_settings(), folders(), nullptr, nullptr}; }
};

TEST_F(PageBridgeProtocol, EachRequestInProcess) {
    RecordingTransport transport;
    PageBridge bridge(command_table(), context(), transport, 1);
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.request);
        bridge.receive(row.request);
        const std::vector<std::string> expected =
            !row.reply.empty() ? std::vector<std::string>{row.reply} : std::vector<std::string>{};
        EXPECT_EQ(transport.take_sent(), expected);
        const std::vector<std::string> window =
            *row.window ? std::vector<std::string>{row.window} : std::vector<std::string>{};
        EXPECT_EQ(transport.take_window(), window);
    }
    EXPECT_EQ(testing::read_text(local_dir() / "launcher.log"), "from the bridge\n");
}

TEST_F(PageBridgeProtocol, EachRequestThroughTheHarness) {
    std::string input;
    std::string expected;
    for (const Row& row : kRows) {
        input += std::string(row.request) + "\n";
        if (!row.reply.empty()) expected += row.reply + "\n";
    }
    auto run = testing::run_cli({"bridge"}, input);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(testing::read_text(local_dir() / "launcher.log"), "from the bridge\n");
}

CommandAnswer emit_twice(const CommandCall& call, const CommandContext& context) {
    const Json payload = MORVANE_TRY(call.argument<Json>("payload"));
    context.events->emit("download-progress", payload);
    context.events->emit("download-progress", payload);
    return Json("done");
}

CommandAnswer throwing(const CommandCall&, const CommandContext&) {
    throw std::runtime_error("broken");
}

constexpr CommandRow kEventTable[] = {
    {"emit_async", CommandKind::Async, emit_twice},
    {"throwing_async", CommandKind::Async, throwing},
};

// An asynchronous command answers from its worker; its events reach the page before
// its answer, each as one message.
TEST_F(PageBridgeProtocol, AsyncAnswersAndEventsComeThroughTheTransport) {
    RecordingTransport transport;
    PageBridge bridge(kEventTable, context(), transport, 2);
    bridge.receive(R"({"kind":"invoke","id":1,"name":"emit_async","args":{"payload":{"percentage":50}}})");
    bridge.receive(R"({"kind":"invoke","id":2,"name":"throwing_async"})");
    ASSERT_TRUE(transport.wait_for_sent(4));
    bridge.wait_idle();
    std::vector<std::string> sent = transport.take_sent();
    const std::string event = R"({"event":"download-progress","payload":{"percentage":50}})";
    EXPECT_EQ(std::count(sent.begin(), sent.end(), event), 2);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), std::string(R"({"id":2,"error":"broken"})")), 1);
    const auto done = std::find(sent.begin(), sent.end(), std::string(R"({"id":1,"ok":"done"})"));
    ASSERT_NE(done, sent.end());
    EXPECT_GT(done - std::find(sent.begin(), sent.end(), event), 0);
}

// A download stand-in that runs until the test lets it end: it counts its runs, emits
// one event and answers "done".
struct HeldDownload {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    int runs = 0;
};
HeldDownload* g_held = nullptr;

CommandAnswer held_download(const CommandCall&, const CommandContext& context) {
    std::unique_lock lock(g_held->mutex);
    ++g_held->runs;
    g_held->changed.notify_all();
    if (!g_held->changed.wait_for(lock, 10s, [] { return g_held->released; }))
        return make_error("never released");
    lock.unlock();
    context.events->emit("download-progress", Json::parse(R"({"percentage":100})"));
    return Json("done");
}

constexpr CommandRow kHeldTable[] = {
    {"download_async", CommandKind::Async, held_download, CommandOverlap::JoinRunning},
    {"emit_async", CommandKind::Async, emit_twice},
};

class PageBridgeDocuments : public PageBridgeProtocol {
protected:
    void SetUp() override {
        PageBridgeProtocol::SetUp();
        g_held = &m_held;
    }
    void TearDown() override { g_held = nullptr; }
    bool wait_for_runs(int runs) {
        std::unique_lock lock(m_held.mutex);
        return m_held.changed.wait_for(lock, 10s, [&] { return m_held.runs >= runs; });
    }
    void release() {
        const std::lock_guard lock(m_held.mutex);
        m_held.released = true;
        m_held.changed.notify_all();
    }
    int runs() {
        const std::lock_guard lock(m_held.mutex);
        return m_held.runs;
    }

private:
    HeldDownload m_held;
};

// The page is loaded afresh while its download runs; the new document, whose ids start
// at 1 again, calls the same download. It joins the running one instead of starting a
// second run on the same files, and it alone hears of it: the earlier document's answer
// and events are dropped, the new one's carry its own name.
TEST_F(PageBridgeDocuments, ANewDocumentJoinsTheRunningDownloadAndOnlyItHearsOfIt) {
    RecordingTransport transport;
    PageBridge bridge(kHeldTable, context(), transport, 2);
    bridge.receive(R"({"kind":"invoke","id":1,"document":"first","name":"download_async"})");
    ASSERT_TRUE(wait_for_runs(1));
    bridge.begin_document();
    bridge.receive(R"({"kind":"invoke","id":1,"document":"second","name":"download_async"})");
    release();
    bridge.wait_idle();
    EXPECT_EQ(runs(), 1);
    EXPECT_EQ(transport.take_sent(),
              (std::vector<std::string>{
                  R"({"event":"download-progress","document":"second","payload":{"percentage":100}})",
                  R"({"id":1,"document":"second","ok":"done"})"}));

    // Once it has answered, the next call is a run of its own.
    bridge.receive(R"({"kind":"invoke","id":2,"document":"second","name":"download_async"})");
    bridge.wait_idle();
    EXPECT_EQ(runs(), 2);
    EXPECT_EQ(transport.take_sent().back(), R"({"id":2,"document":"second","ok":"done"})");
}

// What an earlier document started never reaches the page once the window has begun
// another, however late it comes: here a command of the first document that emits and
// answers only after the second has begun.
TEST_F(PageBridgeDocuments, AnswersAndEventsOfAnEarlierDocumentAreDropped) {
    RecordingTransport transport;
    PageBridge bridge(kHeldTable, context(), transport, 2);
    bridge.receive(R"({"kind":"invoke","id":1,"document":"first","name":"download_async"})");
    ASSERT_TRUE(wait_for_runs(1));
    bridge.begin_document();
    bridge.receive(
        R"({"kind":"invoke","id":1,"document":"second","name":"emit_async","args":{"payload":{"n":2}}})");
    ASSERT_TRUE(transport.wait_for_sent(3));
    release();
    bridge.wait_idle();
    EXPECT_EQ(
        transport.take_sent(),
        (std::vector<std::string>{R"({"event":"download-progress","document":"second","payload":{"n":2}})",
                                  R"({"event":"download-progress","document":"second","payload":{"n":2}})",
                                  R"({"id":1,"document":"second","ok":"done"})"}));
}

}  // namespace
}  // namespace morvane::bridge
