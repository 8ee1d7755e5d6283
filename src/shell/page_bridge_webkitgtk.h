#pragma once

#include "shell/shell_state_webkitgtk.h"

namespace morvane::shell {

// Injects the page-side bridge into the view's pages and starts the bridge protocol
// over it: calls go to the state's command table, window operations to its window.
// The state's table and context must be set.
void install_bridge(ShellState& state, WebKitUserContentManager* manager);

// Remembers where the primary button went down, for drags the page starts.
void track_button_presses(ShellState& state);

}  // namespace morvane::shell
