#include "shell/first_paint_webkitgtk.h"

#include "shell/glib_ptr_webkitgtk.h"

namespace morvane::shell {
namespace {

// The page's background colour (its --background-dark).
constexpr GdkRGBA kPageBackground{7 / 255.0, 6 / 255.0, 9 / 255.0, 1.0};
constexpr const char* kWindowStyle = "window { background-color: rgb(7, 6, 9); }";

// The X server fills a newly shown window with its own background before the toolkit
// draws anything; give it the page's colour too.
void on_window_realized(GtkWidget* window, gpointer) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_window_set_background_rgba(gtk_widget_get_window(window), &kPageBackground);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

}  // namespace

void paint_page_background(GtkWindow* window, WebKitWebView* view) {
    g_signal_connect(window, "realize", G_CALLBACK(on_window_realized), nullptr);
    webkit_web_view_set_background_color(view, &kPageBackground);
    GObjectPtr<GtkCssProvider> style(gtk_css_provider_new());
    gtk_css_provider_load_from_data(style.get(), kWindowStyle, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)),
                                   GTK_STYLE_PROVIDER(style.get()), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace morvane::shell
