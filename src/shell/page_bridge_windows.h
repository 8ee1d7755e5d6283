#pragma once

#include "shell/webview_state_windows.h"

namespace morvane::shell {

// Adds the page-side bridge to every document the view creates and starts the bridge
// protocol over the view's web messages: calls go to the state's command table, window
// operations to its window. The state's table and context must be set.
void install_bridge(ShellState& state);

// Keeps the view on the launcher's own page: every navigation to another address is
// cancelled and no new window opens; an address a page asks a new window for goes to
// the open facility, which opens only what its pattern allows.
void keep_on_page(ShellState& state);

}  // namespace morvane::shell
