#include "tool_run.h"

#include <thread>

#include "core/text.h"
#include "platform/process.h"

namespace morvane::publish {
namespace {

std::string read_all(const platform::UniqueFd& stream) {
    std::string text;
    char buffer[65536];
    for (;;) {
        auto read = platform::read_stream(stream, buffer, sizeof buffer);
        if (!read.ok() || *read == 0) return text;
        text.append(buffer, *read);
    }
}

std::string how_it_ended(const platform::ExitStatus& status) {
    if (status.code) return "exit code " + std::to_string(*status.code);
    return "signal " + std::to_string(status.signal.value_or(0));
}

}  // namespace

Result<std::string> run_tool(const ToolRun& run) {
    auto program = platform::find_program(run.program);
    if (!program)
        return make_error(run.program + " was not found; install it with Debian's package of that tool");
    platform::ProcessSpawnOptions options;
    options.program = *program;
    options.arguments = run.arguments;
    options.working_directory = run.working_directory;
    options.stdout_mode = platform::StreamMode::Pipe;
    options.stderr_mode = platform::StreamMode::Pipe;
    auto started = platform::spawn_process(options);
    if (!started.ok()) return make_error("cannot start " + run.program + ": " + started.error());
    // Both streams are drained at once, so neither can fill up and stall the tool.
    std::string errors;
    std::thread error_reader([&errors, stream = started->take_stderr()] { errors = read_all(stream); });
    std::string output = read_all(started->take_stdout());
    error_reader.join();
    const platform::ExitStatus status = started->wait();
    if (status.code == 0) return output;
    return make_error(run.program + " failed (" + how_it_ended(status) + "): " + std::string(trim(errors)));
}

}  // namespace morvane::publish
