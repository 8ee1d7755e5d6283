#include <gtest/gtest.h>

#include <future>

#include "commands.h"
#include "core/running_commands.h"
#include "core/thread_pool.h"
#include "core/version.h"
#include "support/cli_runner.h"
#include "support/sandbox.h"

namespace morvane {
namespace {

CommandAnswer echo_sync(const CommandCall& call, const CommandContext&) {
    return Json(MORVANE_TRY(call.argument<std::string>("text")));
}
CommandAnswer echo_async(const CommandCall& call, const CommandContext&) {
    return Json(MORVANE_TRY(call.argument<bool>("flag")));
}
CommandAnswer throwing(const CommandCall&, const CommandContext&) {
    throw std::runtime_error("boom");
}

constexpr CommandRow kTable[] = {
    {"echo_sync", CommandKind::Sync, echo_sync},
    {"echo_async", CommandKind::Async, echo_async},
    {"throwing", CommandKind::Sync, throwing},
};

// Runs tasks only when asked, so a test can see whether an answer came back before.
class ManualExecutor final : public Executor {
public:
    void post(std::function<void()> task) override { m_tasks.push_back(std::move(task)); }
    void run_all() {
        for (auto& task : m_tasks) task();
        m_tasks.clear();
    }
    size_t pending() const { return m_tasks.size(); }

private:
    std::vector<std::function<void()>> m_tasks;
};

struct Answered {
    bool done = false;
    bool ok = false;
    std::string text;
};

// The commands here touch no files; the sandbox only gives the context its folders.
class Dispatch : public testing::SandboxedTest {
protected:
    CommandContext context() const { return CommandContext{Settings{}, folders(), nullptr, nullptr}; }
};

Answered dispatch(const CommandContext& context, ManualExecutor& executor, std::string_view name,
                  const std::string& arguments) {
    Answered answered;
    handle_command(kTable, name, parse_json(arguments).value(), context, executor, [&](CommandAnswer answer) {
        answered.done = true;
        answered.ok = answer.ok();
        answered.text = answer.ok() ? dump_compact(answer.value()) : answer.error();
    });
    executor.run_all();
    return answered;
}

TEST_F(Dispatch, AnswersEachCallAsTheTableSays) {
    struct Case {
        const char* name;
        const char* arguments;
        bool ok;
        const char* text;
    } cases[] = {
        {"echo_sync", R"({"text":"hi"})", true, R"("hi")"},
        {"echo_sync", R"({"text":"hi","extra":[1,2]})", true, R"("hi")"},
        {"ECHO_SYNC", R"({"text":"hi"})", false, "command ECHO_SYNC not found"},
        {"echo_sync ", R"({"text":"hi"})", false, "command echo_sync  not found"},
        {"", "{}", false, "command  not found"},
        {"echo_sync", "{}", false,
         "invalid args `text` for command `echo_sync`: command echo_sync missing required key text"},
        {"echo_sync", R"({"text":5})", false,
         "invalid args `text` for command `echo_sync`: invalid type: integer `5`, expected a string"},
        {"echo_sync", R"({"text":null})", false,
         "invalid args `text` for command `echo_sync`: invalid type: null, expected a string"},
        {"echo_async", R"({"flag":true})", true, "true"},
        {"echo_async", R"({"flag":"yes"})", false,
         "invalid args `flag` for command `echo_async`: invalid type: string \"yes\", expected a boolean"},
        {"throwing", "{}", false, "boom"},
    };
    for (const auto& c : cases) {
        ManualExecutor executor;
        Answered answered = dispatch(context(), executor, c.name, c.arguments);
        SCOPED_TRACE(std::string(c.name) + " " + c.arguments);
        EXPECT_TRUE(answered.done);
        EXPECT_EQ(answered.ok, c.ok);
        EXPECT_EQ(answered.text, c.text);
    }
}

TEST_F(Dispatch, SyncAnswersBeforeReturningAndAsyncOnlyFromItsTask) {
    ManualExecutor executor;
    const CommandContext context = this->context();
    bool sync_answered = false;
    handle_command(kTable, "echo_sync", parse_json(R"({"text":"a"})").value(), context, executor,
                   [&](CommandAnswer) { sync_answered = true; });
    EXPECT_TRUE(sync_answered);
    EXPECT_EQ(executor.pending(), 0u);

    bool async_answered = false;
    handle_command(kTable, "echo_async", parse_json("{}").value(), context, executor,
                   [&](CommandAnswer) { async_answered = true; });
    EXPECT_FALSE(async_answered);
    EXPECT_EQ(executor.pending(), 1u);
    executor.run_all();
    EXPECT_TRUE(async_answered);
}

TEST_F(Dispatch, AsyncCommandsRunOnThePoolInParallel) {
    ThreadPool pool(2, launcher_log_failures(folders()));
    const CommandContext context = this->context();
    std::promise<void> both;
    std::atomic<int> answers{0};
    for (int i = 0; i < 2; ++i)
        handle_command(kTable, "echo_async", parse_json(R"({"flag":false})").value(), context, pool,
                       [&](CommandAnswer answer) {
                           EXPECT_TRUE(answer.ok());
                           if (++answers == 2) both.set_value();
                       });
    ASSERT_EQ(both.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

std::atomic<int> g_runs{0};

CommandAnswer counted(const CommandCall& call, const CommandContext& context) {
    const int run = ++g_runs;
    if (context.events) context.events->emit("run", Json(run));
    return Json(MORVANE_TRY(call.argument<std::string>("text")) + " " + std::to_string(run));
}

constexpr CommandRow kOverlapTable[] = {
    {"joined_async", CommandKind::Async, counted, CommandOverlap::JoinRunning},
    {"separate_async", CommandKind::Async, counted},
};

class NamedEvents final : public EventSink {
public:
    NamedEvents(std::string name, std::vector<std::string>& heard)
        : m_name(std::move(name)), m_heard(heard) {}
    void emit(const std::string& event, const Json& payload) override {
        m_heard.push_back(m_name + ":" + event + "=" + dump_compact(payload));
    }

private:
    std::string m_name;
    std::vector<std::string>& m_heard;
};

// Two callers of a joining command while it runs share one run: the second one's
// arguments are not looked at, both get the first run's answer and both hear its
// events. A separate command runs once per call, and a joining one called again after
// it answered runs again.
TEST_F(Dispatch, ACallOfAJoiningCommandWaitsForTheRunningOne) {
    struct Case {
        const char* name;
        std::vector<std::string> answers;
        std::vector<std::string> heard;
    } cases[] = {
        {"joined_async", {R"("first 1")", R"("first 1")"}, {"a:run=1", "b:run=1"}},
        {"separate_async", {R"("first 1")", R"("second 2")"}, {"a:run=1", "b:run=2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_runs = 0;
        ManualExecutor executor;
        RunningCommands running;
        std::vector<std::string> answers;
        std::vector<std::string> heard;
        const auto record = [&](CommandAnswer answer) { answers.push_back(dump_compact(answer.value())); };
        for (const char* caller : {"a", "b"}) {
            CommandContext context = this->context();
            context.events = std::make_shared<NamedEvents>(caller, heard);
            const char* arguments = *caller == 'a' ? R"({"text":"first"})" : R"({"text":"second"})";
            handle_command(kOverlapTable, c.name, parse_json(arguments).value(), context, executor, running,
                           record);
        }
        executor.run_all();
        EXPECT_EQ(answers, c.answers);
        EXPECT_EQ(heard, c.heard);
    }
    ManualExecutor executor;
    RunningCommands running;
    std::vector<std::string> answers;
    for (int call = 0; call < 2; ++call) {
        handle_command(kOverlapTable, "joined_async", parse_json(R"({"text":"again"})").value(), context(),
                       executor, running, [&](CommandAnswer answer) { answers.push_back(answer.value()); });
        executor.run_all();
    }
    EXPECT_EQ(answers, (std::vector<std::string>{"again 3", "again 4"}));
}

class CliDispatch : public testing::SandboxedHomeTest {};

TEST_F(CliDispatch, InvokePrintsOneLineAndExitsByOutcome) {
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        std::string out;
    };
    const std::string version = "{\"ok\":\"" + std::string(kLauncherVersion) + "\"}\n";
    const Case cases[] = {
        {{"invoke", "get_launcher_version"}, 0, version},
        {{"invoke", "get_launcher_version", R"({"anything":1})"}, 0, version},
        {{"invoke", "GET_LAUNCHER_VERSION"}, 1, "{\"error\":\"command GET_LAUNCHER_VERSION not found\"}\n"},
        {{"invoke", "write_log", R"({"message":5})"},
         1,
         "{\"error\":\"invalid args `message` for command `write_log`: invalid type: integer `5`, expected a "
         "string\"}\n"},
        {{"invoke", "write_log", "{not json"}, 2, ""},
        {{"--nonsense", "x", "invoke", "get_launcher_version"}, 2, ""},
    };
    for (const auto& c : cases) {
        auto run = testing::run_cli(c.args);
        SCOPED_TRACE(c.args.back());
        EXPECT_EQ(run.exit_code, c.exit_code);
        EXPECT_EQ(run.out, c.out);
    }
    // The refused write_log must not have written anything.
    EXPECT_FALSE(std::filesystem::exists(local_dir() / "launcher.log"));
}

}  // namespace
}  // namespace morvane
