#pragma once

#include "shell/webview_state_windows.h"

namespace morvane::shell {

// The page's own background, which the window shows in its resize margin and the view
// before the page's first paint.
inline constexpr BYTE kPageBackground[3] = {0x07, 0x06, 0x09};

// Turns off what a browser offers that the launcher's page does not use: the tools and
// keys of a developer (but in the demo launcher), the status bar, zoom by keys or by
// pinching, swiping back, the default script dialogs, host objects, saved passwords and
// form entries. What the runtime is too old to have stays as it is.
void configure_view(const ShellState& state);

// The view paints the page's background until the page paints.
void configure_controller(const ShellState& state);

}  // namespace morvane::shell
