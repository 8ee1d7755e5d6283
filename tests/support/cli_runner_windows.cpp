#include <windows.h>

#include <stdexcept>
#include <thread>

#include "platform/command_line.h"
#include "support/cli_runner.h"
#include "support/sandbox.h"

// The Windows form of the runner: the same quoting the launcher uses, pipes drained on
// threads of their own so that neither a full output nor unread input blocks the child.

namespace morvane::testing {
namespace {

struct Handle {
    HANDLE value = nullptr;
    Handle() = default;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }
    void reset() {
        if (value != nullptr && value != INVALID_HANDLE_VALUE) CloseHandle(value);
        value = nullptr;
    }
};

// A pipe whose end at `child_end` (0 to read, 1 to write) the child inherits.
void make_pipe(Handle& read, Handle& write, int child_end) {
    if (!CreatePipe(&read.value, &write.value, nullptr, 0)) throw std::runtime_error("CreatePipe failed");
    SetHandleInformation(child_end == 0 ? read.value : write.value, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
}

std::thread drain(HANDLE pipe, std::string& into) {
    return std::thread([pipe, &into] {
        char buffer[65536];
        DWORD got = 0;
        while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) into.append(buffer, got);
    });
}

}  // namespace

CliRun run_program(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& input) {
    Handle in_read, in_write, out_read, out_write, err_read, err_write;
    make_pipe(in_read, in_write, 0);
    make_pipe(out_read, out_write, 1);
    make_pipe(err_read, err_write, 1);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in_read.value;
    startup.hStdOutput = out_write.value;
    startup.hStdError = err_write.value;
    const std::filesystem::path path = utf8_path(program);
    std::wstring line = platform::windows_command_line(path, arguments);
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &started))
        throw std::runtime_error("cannot start " + program + ": error " + std::to_string(GetLastError()));
    CloseHandle(started.hThread);
    in_read.reset();
    out_write.reset();
    err_write.reset();
    CliRun run;
    std::thread out = drain(out_read.value, run.out);
    std::thread err = drain(err_read.value, run.err);
    DWORD written = 0;
    for (size_t at = 0; at < input.size(); at += written)
        if (!WriteFile(in_write.value, input.data() + at, static_cast<DWORD>(input.size() - at), &written,
                       nullptr))
            break;
    in_write.reset();
    out.join();
    err.join();
    WaitForSingleObject(started.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(started.hProcess, &code);
    CloseHandle(started.hProcess);
    run.exit_code = static_cast<int>(code);
    return run;
}

CliRun run_cli(const std::vector<std::string>& arguments, const std::string& input) {
    return run_program(MORVANE_CLI_PATH, arguments, input);
}

}  // namespace morvane::testing
