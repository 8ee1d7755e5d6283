#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "platform/system_error.h"
#include "platform/unique_fd.h"

namespace morvane::platform {

enum class StreamMode { Inherit, Null, Pipe };

// Whether the child stays in the launcher's session or starts one of its own, so
// that a terminal closing or a Ctrl+C aimed at the launcher does not reach it.
enum class SessionMode { Inherit, Own };

// How the child decodes its arguments and the text it reads: by the launcher's own
// locale, or as UTF-8 whatever the locale says (on Linux; a Windows program decodes
// in the ANSI code page, which `program_text` writes).
enum class TextDecoding { Inherit, Utf8 };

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
    TextDecoding text_decoding = TextDecoding::Inherit;
    // Text the program reads at `private_file_path()`. It travels on a pipe that only the
    // started program holds, so it never shows on the command line, which every local
    // user can read. Limited to kMaxPrivateFileSize bytes.
    std::optional<std::string> private_file;
    // Open files the child inherits on Windows, so that what their handles deny others
    // (see hold_file) lasts for as long as the child keeps them, even after the launcher
    // has ended. Not passed on Linux, where files have no sharing modes.
    std::vector<const UniqueFd*> held_files;
};

inline constexpr std::size_t kMaxPrivateFileSize = std::size_t{1024} * 1024;

struct ExitStatus {
    // Set when the program ended by itself.
    std::optional<int> code;
    // Set when a signal ended it: the signal's number.
    std::optional<int> signal;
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

    // Waits for this child only; a handle that was moved from or already waited for
    // answers an empty status at once.
    ExitStatus wait();
    // Answers the exit status when the child has already ended, nothing otherwise.
    std::optional<ExitStatus> try_wait();

private:
    int m_pid = -1;
    UniqueFd m_stdout;
    UniqueFd m_stderr;
};

// Starts the program. It receives only its three standard streams (and its private
// file): nothing else the launcher has open, such as network connections, reaches it.
// The error text is the system's own description of why the program could not be
// started (missing file, no permission, not executable, a private file too long).
Result<Process> spawn_process(const ProcessSpawnOptions& options);

// The UTF-8 text in the bytes a program started with TextDecoding::Utf8 decodes as that
// text: the same bytes on Linux, the ANSI code page on Windows, where a program's
// command line and the files it reads as text are in it. Fails when the code page
// lacks one of its characters, with a text naming the code page that the caller
// completes with what the text was.
Result<std::string> program_text(std::string_view utf8);

// A name of the file that `program_text` can carry: the path itself, or on Windows,
// when the code page lacks some of its letters (a profile folder named in another
// script), its short form, where the volume keeps short names.
std::filesystem::path path_for_programs(const std::filesystem::path& path);

// The path at which a started program reads its private file; it means nothing elsewhere.
std::string private_file_path();

// Reads what a pipe holds, at most `size` bytes, waiting until something arrives.
// Answers 0 at the end of the stream.
Result<std::size_t> read_stream(const UniqueFd& stream, char* buffer, std::size_t size);

// Finds a program given by bare name: the running executable's folder first, then
// the folders of PATH. The current directory is never searched.
std::optional<std::filesystem::path> find_program(const std::string& bare_name);

// Ends the whole process at once with the code, without unwinding.
[[noreturn]] void exit_process(int code);

}  // namespace morvane::platform
