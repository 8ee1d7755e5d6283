#pragma once

#include <webkit2/webkit2.h>

namespace morvane::shell {

// Leaves the view's own right-click menu only what edits and copies (cut, copy,
// paste, select all, copy the link's address, spelling, input methods): the page is
// the launcher, not a browser, and going back or forward, reloading (which would run
// the start-up and its update check again), downloading, opening a new window or the
// inspector have no place in it. A menu left with nothing is not shown.
void offer_only_editing_menu(WebKitWebView* view);

}  // namespace morvane::shell
