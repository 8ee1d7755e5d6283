#pragma once

#include "shell/shell_state_webkitgtk.h"

namespace morvane::shell {

// Serves the built-in page files under the page's own scheme, registered as a
// secure, CORS-enabled origin so module scripts and fonts load from it.
void register_page_scheme(ShellState& state, WebKitWebContext* context);

}  // namespace morvane::shell
