// The yardsticks for the launcher's start-up and memory: one undecorated 1280x720
// window with one web view showing the built page, served from disk under a custom
// scheme (absolute asset paths rule out file://). No bridge, no icon, no commands.
//
//     bare_webview PAGE_DIR              the web view as WebKitGTK makes it by default
//     bare_webview --software PAGE_DIR   the least a program can do to show the page the
//                                        way the launcher does: drawn in software, with
//                                        an ephemeral web context

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

namespace {

constexpr const char* kScheme = "bench";

const char* mime_type_of(const std::string& path) {
    auto ends_with = [&path](const char* suffix) {
        const std::string text(suffix);
        return path.size() >= text.size() && path.compare(path.size() - text.size(), text.size(), text) == 0;
    };
    if (ends_with(".html")) return "text/html";
    if (ends_with(".js")) return "text/javascript";
    if (ends_with(".css")) return "text/css";
    if (ends_with(".png")) return "image/png";
    if (ends_with(".gif")) return "image/gif";
    if (ends_with(".svg")) return "image/svg+xml";
    if (ends_with(".woff2")) return "font/woff2";
    return "application/octet-stream";
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
    const std::string root = static_cast<const char*>(data);
    std::string path = webkit_uri_scheme_request_get_path(request);
    if (path.empty() || path == "/") path = "/index.html";
    if (path.find("..") != std::string::npos) path = "/missing";
    gchar* contents = nullptr;
    gsize length = 0;
    GError* error = nullptr;
    if (!g_file_get_contents((root + path).c_str(), &contents, &length, &error)) {
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    GInputStream* stream = g_memory_input_stream_new_from_data(contents, static_cast<gssize>(length), g_free);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(length), mime_type_of(path));
    g_object_unref(stream);
}

// The custom scheme needs registering in either form: without it the page cannot load.
WebKitWebView* create_view(const char* page_dir, bool software) {
    WebKitWebContext* context =
        software ? webkit_web_context_new_ephemeral() : webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, kScheme, on_request, const_cast<char*>(page_dir),
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
    if (software) {
        g_object_unref(context);  // the view keeps its own reference
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    return view;
}

}  // namespace

int main(int argc, char** argv) {
    const bool software = argc == 3 && std::string(argv[1]) == "--software";
    if (argc != 2 && !software) {
        std::fprintf(stderr, "usage: bare_webview [--software] PAGE_DIR\n");
        return 2;
    }
    const char* page_dir = argv[argc - 1];
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window, "Bare web view");
    gtk_window_set_default_size(window, 1280, 720);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    gtk_window_set_decorated(window, FALSE);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    WebKitWebView* view = create_view(page_dir, software);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    webkit_web_view_load_uri(view, (std::string(kScheme) + "://app/index.html").c_str());
    gtk_widget_show_all(GTK_WIDGET(window));
    gtk_window_present(window);
    gtk_main();
    return 0;
}
