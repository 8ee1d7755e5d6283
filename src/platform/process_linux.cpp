#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/known_folders.h"
#include "platform/process.h"
#include "platform/utf8_environment_linux.h"

extern char** environ;

namespace morvane::platform {
namespace {

// The descriptor at which a child finds its private file, right after the standard streams.
constexpr int kPrivateFileDescriptor = 3;

ExitStatus to_exit_status(int raw) {
    if (WIFEXITED(raw)) return ExitStatus{WEXITSTATUS(raw), std::nullopt};
    if (WIFSIGNALED(raw)) return ExitStatus{std::nullopt, WTERMSIG(raw)};
    return ExitStatus{};
}

// posix_spawn_file_actions_t is a C handle; this keeps it released on every path.
class FileActions {
public:
    FileActions() { posix_spawn_file_actions_init(&m_actions); }
    ~FileActions() { posix_spawn_file_actions_destroy(&m_actions); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
};

// posix_spawnattr_t is a C handle as well.
class SpawnAttributes {
public:
    SpawnAttributes() { posix_spawnattr_init(&m_attributes); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&m_attributes); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t* get() { return &m_attributes; }

private:
    posix_spawnattr_t m_attributes;
};

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

// Every descriptor handed to a child lies above the ones its set-up writes to (0 to 3),
// so no step of that set-up can overwrite the source of a later step, even in a
// launcher that was started with a standard stream closed.
Result<UniqueFd> above_child_targets(int fd) {
    UniqueFd owned(fd);
    if (fd > kPrivateFileDescriptor) return owned;
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, kPrivateFileDescriptor + 1);
    if (moved < 0) return make_error(system_error_text(errno));
    return UniqueFd(moved);
}

Result<Pipe> make_pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return make_error(system_error_text(errno));
    auto read = above_child_targets(fds[0]);
    auto write = above_child_targets(fds[1]);
    if (!read.ok()) return std::move(read).take_error();
    if (!write.ok()) return std::move(write).take_error();
    return Pipe{std::move(read).value(), std::move(write).value()};
}

// Fills a pipe with the whole text before the child starts, so the launcher never
// waits on the child to read it. The write end is closed on return: the child sees the
// text's end as the end of the file.
Result<UniqueFd> private_file_pipe(const std::string& content) {
    if (content.size() > kMaxPrivateFileSize) return make_error(system_error_text(E2BIG));
    auto pipe = make_pipe();
    if (!pipe.ok()) return std::move(pipe).take_error();
    int capacity = ::fcntl(pipe->write.get(), F_GETPIPE_SZ);
    if (capacity >= 0 && static_cast<std::size_t>(capacity) < content.size())
        (void)::fcntl(pipe->write.get(), F_SETPIPE_SZ, static_cast<int>(content.size()));
    (void)::fcntl(pipe->write.get(), F_SETFL, O_NONBLOCK);
    std::size_t written = 0;
    while (written < content.size()) {
        ssize_t count = ::write(pipe->write.get(), content.data() + written, content.size() - written);
        if (count >= 0) {
            written += static_cast<std::size_t>(count);
            continue;
        }
        if (errno == EINTR) continue;
        // A full pipe means the system would not let it grow: the text is too long for it.
        return make_error(system_error_text(errno == EAGAIN ? E2BIG : errno));
    }
    return std::move(pipe->read);
}

// Arranges one standard stream of the child; the pipe's write end is kept in `keep`
// until the child has started, its read end is answered.
Result<UniqueFd> plan_stream(FileActions& actions, int target_fd, StreamMode mode,
                             std::vector<UniqueFd>& keep) {
    if (mode == StreamMode::Null) {
        int flags = target_fd == STDIN_FILENO ? O_RDONLY : O_WRONLY;
        posix_spawn_file_actions_addopen(actions.get(), target_fd, "/dev/null", flags, 0);
        return UniqueFd();
    }
    if (mode == StreamMode::Inherit) return UniqueFd();
    auto pipe = make_pipe();
    if (!pipe.ok()) return std::move(pipe).take_error();
    bool child_reads = target_fd == STDIN_FILENO;
    UniqueFd& child_end = child_reads ? pipe->read : pipe->write;
    posix_spawn_file_actions_adddup2(actions.get(), child_end.get(), target_fd);
    keep.push_back(std::move(child_end));
    return std::move(child_reads ? pipe->write : pipe->read);
}

// Gives the child its private file, when it has one, and closes everything else above
// its standard streams. Sockets and files that libraries opened without close-on-exec
// would otherwise reach the child and stay open for as long as it runs.
Status plan_other_descriptors(FileActions& actions, const std::optional<std::string>& private_file,
                              std::vector<UniqueFd>& keep) {
    int first_closed = STDERR_FILENO + 1;
    if (private_file) {
        auto read_end = private_file_pipe(*private_file);
        if (!read_end.ok()) return std::move(read_end).take_error();
        posix_spawn_file_actions_adddup2(actions.get(), read_end->get(), kPrivateFileDescriptor);
        keep.push_back(std::move(read_end).value());
        first_closed = kPrivateFileDescriptor + 1;
    }
    int error = posix_spawn_file_actions_addclosefrom_np(actions.get(), first_closed);
    if (error != 0) return make_error(system_error_text(error));
    return {};
}

bool is_executable_file(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

Process::Process(int pid, UniqueFd stdout_pipe, UniqueFd stderr_pipe)
    : m_pid(pid), m_stdout(std::move(stdout_pipe)), m_stderr(std::move(stderr_pipe)) {}

Process::Process(Process&& other) noexcept
    : m_pid(other.m_pid), m_stdout(std::move(other.m_stdout)), m_stderr(std::move(other.m_stderr)) {
    other.m_pid = -1;
}

Process::~Process() {
    if (m_pid <= 0) return;
    int pid = m_pid;
    // A destructor must not throw: when no thread can be made, the child is left
    // unreaped (a zombie until the launcher ends) rather than ending the launcher.
    try {
        std::thread([pid] {
            int raw = 0;
            while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
    }
}

ExitStatus Process::wait() {
    // Without a child of its own, waitpid would be asked for -1: any child of the launcher.
    if (m_pid <= 0) return ExitStatus{};
    int raw = 0;
    while (::waitpid(m_pid, &raw, 0) < 0) {
        if (errno == EINTR) continue;
        m_pid = -1;
        return ExitStatus{};
    }
    m_pid = -1;
    return to_exit_status(raw);
}

std::optional<ExitStatus> Process::try_wait() {
    if (m_pid <= 0) return std::nullopt;
    int raw = 0;
    pid_t result = ::waitpid(m_pid, &raw, WNOHANG);
    if (result != m_pid) return std::nullopt;
    m_pid = -1;
    return to_exit_status(raw);
}

Result<Process> spawn_process(const ProcessSpawnOptions& options) {
    FileActions actions;
    std::vector<UniqueFd> child_ends;
    auto in = plan_stream(actions, STDIN_FILENO, options.stdin_mode, child_ends);
    auto out = plan_stream(actions, STDOUT_FILENO, options.stdout_mode, child_ends);
    auto err = plan_stream(actions, STDERR_FILENO, options.stderr_mode, child_ends);
    for (auto* planned : {&in, &out, &err})
        if (!planned->ok()) return make_error(planned->error());
    MORVANE_TRY_STATUS(plan_other_descriptors(actions, options.private_file, child_ends));
    if (options.working_directory)
        posix_spawn_file_actions_addchdir_np(actions.get(), options.working_directory->c_str());

    std::string program = options.program.string();
    std::vector<char*> argv;
    argv.push_back(program.data());
    std::vector<std::string> arguments = options.arguments;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    SpawnAttributes attributes;
    if (options.session == SessionMode::Own) posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSID);
    std::optional<std::vector<std::string>> changed_environment;
    if (options.text_decoding == TextDecoding::Utf8) changed_environment = utf8_environment(environ);
    std::vector<char*> envp;
    if (changed_environment) {
        for (auto& entry : *changed_environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
    }
    pid_t pid = 0;
    int error = posix_spawn(&pid, program.c_str(), actions.get(), attributes.get(), argv.data(),
                            changed_environment ? envp.data() : environ);
    if (error != 0) return make_error(system_error_text(error));
    return Process(pid, std::move(out.value()), std::move(err.value()));
}

Result<std::string> program_text(std::string_view utf8) {
    return std::string(utf8);
}

std::filesystem::path path_for_programs(const std::filesystem::path& path) {
    return path;
}

std::string private_file_path() {
    return "/proc/self/fd/" + std::to_string(kPrivateFileDescriptor);
}

Result<std::size_t> read_stream(const UniqueFd& stream, char* buffer, std::size_t size) {
    for (;;) {
        ssize_t count = ::read(stream.get(), buffer, size);
        if (count >= 0) return static_cast<std::size_t>(count);
        if (errno != EINTR) return make_error(system_error_text(errno));
    }
}

std::optional<std::filesystem::path> find_program(const std::string& bare_name) {
    if (bare_name.empty() || bare_name.find('/') != std::string::npos) return std::nullopt;
    auto own_folder = current_executable().parent_path();
    if (!own_folder.empty() && is_executable_file(own_folder / bare_name)) return own_folder / bare_name;
    const char* path_variable = std::getenv("PATH");
    std::string_view rest = path_variable ? path_variable : "";
    for (;;) {
        auto colon = rest.find(':');
        std::string_view folder = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        // An empty or relative entry means the current directory, which is never searched.
        if (!folder.empty() && folder.front() == '/') {
            std::filesystem::path candidate = std::filesystem::path(folder) / bare_name;
            if (is_executable_file(candidate)) return candidate;
        }
        if (colon == std::string_view::npos) break;
    }
    return std::nullopt;
}

void exit_process(int code) {
    // Other threads may still be running tasks, so static destructors must not run;
    // buffered output is flushed by hand instead.
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace morvane::platform
