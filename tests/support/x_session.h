#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace morvane::testing {

// A program the test started, stopped by its pid if the test ends first.
class ChildProcess {
public:
    // Starts the program with exactly this environment; its output streams go to files.
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const std::vector<std::string>& environment, const std::filesystem::path& stdout_file,
                 const std::filesystem::path& stderr_file);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    int pid() const { return m_pid; }
    // The exit code once the program ended (128 + signal when a signal ended it).
    std::optional<int> poll_exit();
    std::optional<int> wait_exit(std::chrono::seconds budget);

private:
    int m_pid = -1;
    std::optional<int> m_exit;
};

// An X server of its own on a display number the server picked as free.
class VirtualDisplay {
public:
    VirtualDisplay(int width, int height);
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    const std::string& name() const { return m_name; }  // ":N", empty when the server did not start

private:
    int m_pid = -1;
    std::string m_name;
};

// The current environment without any display, with the given entries replacing
// any of the same name.
std::vector<std::string> environment_without_display(const std::vector<std::string>& extra);

// Asks the window to close the way a window manager does (WM_DELETE_WINDOW).
bool request_window_close(const std::string& display, unsigned long window);

// Polls until `done` holds or the budget runs out; true when it held. Windows and
// the programs behind them take their time on a loaded machine.
bool wait_until(const std::function<bool()>& done, std::chrono::seconds budget);

}  // namespace morvane::testing
