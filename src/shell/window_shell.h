#pragma once

#include <memory>
#include <span>

#include "core/command.h"
#include "shell/app_description.h"

namespace morvane::shell {

struct ShellState;

// The launcher's window: a borderless window with a web view showing the built-in page
// (WebKitGTK in a GTK window on Linux, WebView2 in a Win32 window on Windows), and the
// bridge through which the page calls commands.
class WindowShell {
public:
    explicit WindowShell(AppDescription app);
    ~WindowShell();
    WindowShell(const WindowShell&) = delete;
    WindowShell& operator=(const WindowShell&) = delete;

    // The one table every page call goes to, and what its commands receive; the
    // shell brings the events.
    void register_commands(std::span<const CommandRow> table, CommandContext context);

    // Opens the window and runs the event loop on this thread. Closing the window
    // ends the process at once, with whatever tasks are still running; a shell that
    // cannot start ends it with a fatal message instead.
    [[noreturn]] void run();

private:
    std::unique_ptr<ShellState> m_state;
};

}  // namespace morvane::shell
