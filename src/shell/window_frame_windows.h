#pragma once

#include "shell/webview_state_windows.h"

namespace morvane::shell {

// Makes the launcher's window: borderless (no caption, no frame drawn; the page draws
// its own bar), resizable from a thin margin along its edges, maximisable, with the
// program's icon and the title the taskbar shows; its inner size the description's in
// logical pixels at the window's DPI, centred on the primary screen. Made hidden.
HWND create_launcher_window(ShellState& state);
void show_launcher_window(const ShellState& state);

// The part of the window the webview covers: all of it but the resize margin.
RECT webview_bounds(HWND window);

// Runs the task on the window's thread; callable from any thread.
void post_to_window(ShellState& state, std::function<void()> task);

}  // namespace morvane::shell
