#pragma once

#include "shell/webview_state_windows.h"

namespace morvane::shell {

// Adds the page-side bridge to every document the view creates and starts the bridge
// protocol over the view's web messages (once: a view made again gets the same bridge):
// calls go to the state's command table, window operations to its window. The state's
// table and context must be set.
void install_bridge(ShellState& state);

}  // namespace morvane::shell
