#pragma once

#include "shell/webview_state_windows.h"

namespace morvane::shell {

// Answers every request for the page's origin from the built-in files, with their type
// and, on HTML, the content security policy; nothing of the page comes from the network.
void serve_page_files(ShellState& state);

}  // namespace morvane::shell
