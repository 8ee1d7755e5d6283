#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"
#include "platform/system_error.h"
#include "platform/unique_fd.h"

namespace morvane::platform {

enum class StreamMode { Inherit, Null, Pipe };

// Whether the child stays in the launcher's session or starts one of its own, so
// that a terminal closing or a Ctrl+C aimed at the launcher does not reach it.
enum class SessionMode { Inherit, Own };

// Everything needed to start a program. The arguments are handed over as a vector,
// never through a shell, so nothing in them is interpreted.
struct ProcessSpawnOptions {
    std::filesystem::path program;
    std::vector<std::string> arguments;  // without the program itself
    std::optional<std::filesystem::path> working_directory;
    StreamMode stdin_mode = StreamMode::Null;
    StreamMode stdout_mode = StreamMode::Inherit;
    StreamMode stderr_mode = StreamMode::Inherit;
    SessionMode session = SessionMode::Inherit;
};

struct ExitStatus {
    // Set when the program ended by itself; empty when a signal ended it.
    std::optional<int> code;
};

// A started child. Dropping it without waiting hands it to a reaper, so a
// started program is never stopped and never left as a zombie.
class Process {
public:
    Process(int pid, UniqueFd stdout_pipe, UniqueFd stderr_pipe);
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) = delete;
    Process(const Process&) = delete;
    ~Process();

    int pid() const { return m_pid; }
    // The read ends of piped streams; invalid unless the mode was Pipe.
    UniqueFd take_stdout() { return std::move(m_stdout); }
    UniqueFd take_stderr() { return std::move(m_stderr); }

    ExitStatus wait();
    // Answers the exit status when the child has already ended, nothing otherwise.
    std::optional<ExitStatus> try_wait();

private:
    int m_pid = -1;
    UniqueFd m_stdout;
    UniqueFd m_stderr;
};

// Starts the program. The error text is the system's own description of why the
// program could not be started (missing file, no permission, not executable).
Result<Process> spawn_process(const ProcessSpawnOptions& options);

// Reads what a pipe holds, at most `size` bytes, waiting until something arrives.
// Answers 0 at the end of the stream.
Result<std::size_t> read_stream(const UniqueFd& stream, char* buffer, std::size_t size);

// Finds a program given by bare name: the running executable's folder first, then
// the folders of PATH. The current directory is never searched.
std::optional<std::filesystem::path> find_program(const std::string& bare_name);

// Ends the whole process at once with the code, without unwinding.
[[noreturn]] void exit_process(int code);

}  // namespace morvane::platform
