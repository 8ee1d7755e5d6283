#pragma once

#include <webkit2/webkit2.h>

#include "core/guarded_call.h"

namespace morvane::shell {

// Keeps the view on the launcher's own page: every navigation to another address
// (a link or file dropped on the window, a link, a form, a script) and every request
// for a new window is refused, so no other page ever shows in the launcher's window;
// so are loading the page again (reload, back, forward) and downloads.
// A check that fails is noted in the failure log, which must outlive the view.
void keep_on_page(WebKitWebView* view, const FailureLog& failures);

}  // namespace morvane::shell
