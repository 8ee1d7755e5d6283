#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace morvane::shell {

// Gives the window and the view the page's own dark background from the moment they
// are shown, so the second before the page's first paint is not a grey or white
// window that flashes to dark.
void paint_page_background(GtkWindow* window, WebKitWebView* view);

}  // namespace morvane::shell
