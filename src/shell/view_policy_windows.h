#pragma once

#include "shell/webview_state_windows.h"

namespace morvane::shell {

// Keeps the view on the launcher's own page, loaded once: a navigation to another
// address, a reload and a step back or forward through its history are cancelled, as is
// a frame's navigation off the page's origin, and no new window opens. An address a
// page asks a new window for goes to the open facility only when the link allowlist
// allows it, as `open_url` would.
void keep_on_page(ShellState& state);

// The browser's own features that the page does not use stay out of the player's way,
// as in the Linux window: the right-click menu offers editing alone, a download the view
// starts (a link's "Save link as") is cancelled before it writes anything, and every
// permission a page asks for is denied.
void refuse_browser_features(ShellState& state);

}  // namespace morvane::shell
