#include "support/x_session.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace morvane::testing {
namespace {

int exit_code_of(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::vector<char*> pointers(std::vector<std::string>& words) {
    std::vector<char*> result;
    for (auto& word : words) result.push_back(word.data());
    result.push_back(nullptr);
    return result;
}

// Reads the display number Xvfb writes once it is ready to accept clients.
std::string read_display_number(int fd) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 500) <= 0) continue;
        char buffer[32];
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) break;
        text.append(buffer, static_cast<size_t>(got));
    }
    if (text.find('\n') == std::string::npos) return "";
    return ":" + text.substr(0, text.find('\n'));
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::vector<std::string>& environment,
                           const std::filesystem::path& stdout_file,
                           const std::filesystem::path& stderr_file) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> argv_words{program};
    argv_words.insert(argv_words.end(), arguments.begin(), arguments.end());
    std::vector<std::string> env_words = environment;
    auto argv = pointers(argv_words);
    auto envp = pointers(env_words);
    int failed = posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) throw std::runtime_error("cannot start " + program + ": " + std::strerror(failed));
}

ChildProcess::~ChildProcess() {
    if (m_exit) return;
    ::kill(m_pid, SIGKILL);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
}

std::optional<int> ChildProcess::poll_exit() {
    if (m_exit) return m_exit;
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) m_exit = exit_code_of(status);
    return m_exit;
}

std::optional<int> ChildProcess::wait_exit(std::chrono::seconds budget) {
    const auto deadline = std::chrono::steady_clock::now() + budget;
    while (!poll_exit() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return m_exit;
}

VirtualDisplay::VirtualDisplay(int width, int height) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
    std::vector<std::string> words{"Xvfb",      "-displayfd",
                                   "3",         "-screen",
                                   "0",         std::to_string(width) + "x" + std::to_string(height) + "x24",
                                   "-nolisten", "tcp",
                                   "-br",       "-noreset"};
    auto argv = pointers(words);
    int failed = posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ready[1]);
    if (failed == 0) m_name = read_display_number(ready[0]);
    ::close(ready[0]);
}

VirtualDisplay::~VirtualDisplay() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
}

std::vector<std::string> environment_without_display(const std::vector<std::string>& extra) {
    auto replaced = [&extra](std::string_view entry) {
        if (entry.starts_with("DISPLAY=") || entry.starts_with("WAYLAND_DISPLAY=")) return true;
        for (const std::string& given : extra)
            if (entry.substr(0, entry.find('=') + 1) == given.substr(0, given.find('=') + 1)) return true;
        return false;
    };
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (!replaced(*entry)) result.emplace_back(*entry);
    result.insert(result.end(), extra.begin(), extra.end());
    return result;
}

bool request_window_close(const std::string& display_name, unsigned long window) {
    Display* display = XOpenDisplay(display_name.c_str());
    if (display == nullptr) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    Status sent = XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
    XCloseDisplay(display);
    return sent != 0;
}

bool wait_until(const std::function<bool()>& done, std::chrono::seconds budget) {
    const auto deadline = std::chrono::steady_clock::now() + budget;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return true;
}

}  // namespace morvane::testing
