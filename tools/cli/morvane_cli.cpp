// Developer harness: runs the launcher's commands without a window.
//
//   morvane-cli [overrides] invoke NAME [ARGS_JSON]
//   morvane-cli [overrides] bridge
#include <cstdio>
#include <future>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/bridge_protocol.h"
#include "cli_overrides.h"
#include "commands.h"
#include "core/folders.h"
#include "core/open_facility.h"
#include "core/thread_pool.h"
#include "platform/dump_protection.h"
#include "platform/program_arguments.h"
#include "platform/standard_streams.h"

namespace morvane {
namespace {

// Writes JSON lines to one stream; events may arrive from worker threads.
class LineWriter {
public:
    explicit LineWriter(std::FILE* stream) : m_stream(stream) {}
    void write_text(std::string text) {
        text.push_back('\n');
        std::lock_guard lock(m_mutex);
        std::fwrite(text.data(), 1, text.size(), m_stream);
        std::fflush(m_stream);
    }

private:
    std::mutex m_mutex;
    std::FILE* m_stream;
};

// A single call's events, in the bridge's own words.
class LineEventSink final : public EventSink {
public:
    explicit LineEventSink(LineWriter& writer) : m_writer(writer) {}
    void emit(const std::string& event, const Json& payload) override {
        m_writer.write_text(bridge::event_message(event, payload));
    }

private:
    LineWriter& m_writer;
};

int run_invoke(const Settings& settings, const Folders& folders, const std::string& name,
               const std::string& arguments_text) {
    auto arguments = parse_json(arguments_text);
    if (!arguments.ok()) {
        std::fprintf(stderr, "morvane-cli: invalid ARGS_JSON: %s\n", arguments.error().c_str());
        return 2;
    }
    LineWriter out(stdout);
    LineWriter err(stderr);
    CommandContext context{settings, folders, std::make_shared<LineEventSink>(err), make_system_opener()};
    ThreadPool pool(2, launcher_log_failures(folders));
    std::promise<CommandAnswer> answered;
    handle_command(command_table(), name, std::move(arguments.value()), context, pool,
                   [&answered](CommandAnswer answer) { answered.set_value(std::move(answer)); });
    CommandAnswer answer = answered.get_future().get();
    out.write_text(bridge::answer_message(nullptr, answer));
    return answer.ok() ? 0 : 1;
}

// The page's bridge protocol over standard input and output, one message a line.
// Messages for the page may come from any worker; the writer keeps lines whole. The
// harness has no window, so window operations only answer.
class LineTransport final : public bridge::BridgeTransport {
public:
    explicit LineTransport(std::FILE* stream) : m_writer(stream) {}
    void send(const std::string& text) override { m_writer.write_text(text); }
    void post(std::function<void()> task) override { task(); }
    void minimize() override {}
    void close() override {}
    void start_drag() override {}

private:
    LineWriter m_writer;
};

int run_bridge(const Settings& settings, const Folders& folders) {
    LineTransport transport(stdout);
    bridge::PageBridge bridge(command_table(), {settings, folders, nullptr, make_system_opener()}, transport,
                              4);
    std::string text;
    while (std::getline(std::cin, text)) bridge.receive(text);
    bridge.wait_idle();
    return 0;
}

int usage() {
    std::fputs(
        "usage: morvane-cli [overrides] invoke NAME [ARGS_JSON]\n"
        "       morvane-cli [overrides] bridge\n"
        "overrides: --website ORIGIN --alt-website ORIGIN --forum ORIGIN --content-host ORIGIN\n"
        "           --download-host HOST (repeatable) --chat-invite ORIGIN --chat-service ORIGIN\n"
        "           --tls-ca FILE --trust-store FILE --trusted-root FILE\n"
        "           --launcher-platform windows|linux --package-helpers FOLDER\n",
        stderr);
    return 2;
}

}  // namespace
}  // namespace morvane

// An exception that escapes here ends the harness through std::terminate with its
// report, which is what the tests that drive it want to see.
int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape)
    using namespace morvane;
    // The harness decrypts saved passwords as the launcher does, so it is kept as closed.
    platform::refuse_memory_dumps();
    // The harness prints the same bytes on every system.
    platform::use_binary_standard_streams();
    std::vector<std::string> args = platform::program_arguments(argc, argv);
    Settings settings = builtin_settings();
    size_t next = 0;
    if (!apply_overrides(args, next, settings)) return usage();
    if (next >= args.size()) return usage();
    const std::string& mode = args[next];
    // The harness finds its folders as the launcher does, so it works on the same files.
    const Folders folders = known_launcher_folders();
    if (mode == "invoke" && (args.size() - next == 2 || args.size() - next == 3))
        return run_invoke(settings, folders, args[next + 1], args.size() - next == 3 ? args[next + 2] : "{}");
    if (mode == "bridge" && args.size() - next == 1) return run_bridge(settings, folders);
    return usage();
}
