#include "platform/process.h"
#include "shell/brotli.h"
#include "shell/context_menu_webkitgtk.h"
#include "shell/first_paint_webkitgtk.h"
#include "shell/glib_ptr_webkitgtk.h"
#include "shell/navigation_policy_webkitgtk.h"
#include "shell/page_bridge_webkitgtk.h"
#include "shell/page_scheme_webkitgtk.h"
#include "shell/shell_state_webkitgtk.h"
#include "shell/start_failure.h"
#include "shell/window_shell.h"

namespace morvane::shell {
namespace {

[[noreturn]] void fail(const ShellState& state, const std::string& cause) {
    fail_to_start(state.app.product_name, cause);
}

GObjectPtr<GdkPixbuf> load_icon(const ShellState& state) {
    auto png = decompress_asset(state.app.window_icon);
    if (!png.ok()) fail(state, png.error());
    GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
    GError* error = nullptr;
    if (!gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(png->data()), png->size(),
                                 &error) ||
        !gdk_pixbuf_loader_close(loader.get(), &error)) {
        std::string cause = std::string("the window icon cannot be read: ") + error->message;
        g_error_free(error);
        fail(state, cause);
    }
    GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader.get());
    return GObjectPtr<GdkPixbuf>(GDK_PIXBUF(g_object_ref(icon)));
}

// Closing the only window ends the process straight away: workers that are
// mid-download are not waited for, and nothing needs saving.
void on_window_destroyed(GtkWidget*, gpointer data) {
    static_cast<ShellState*>(data)->closed = true;
    gtk_main_quit();
}

void load_page(WebKitWebView* view) {
    webkit_web_view_load_uri(view, (std::string(kPageOrigin) + "/index.html").c_str());
}

// The page comes back in the same window after its process ended (a crash, the
// system's memory limit), as a fresh document: what the ended one was still waiting
// for is dropped, and downloads it started run on and are joined when the new page
// asks for them again. Loaded by address, as a reload would be refused.
void on_web_process_ended(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto& state = *static_cast<ShellState*>(data);
    if (state.closed) return;
    const std::string cause = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                                  ? "the web view ran out of memory"
                                  : "the web view's process ended unexpectedly";
    if (state.recovery.on_failure(ProcessFailure::PageEnded, ProcessRecovery::Clock::now()) ==
        Recovery::GiveUp)
        fail(state, cause);
    state.failures("Web view: " + cause + "; loading the page again");
    state.bridge->begin_document();
    load_page(view);
}

GtkWindow* create_window(ShellState& state) {
    const WindowDescription& description = state.app.window;
    GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_widget_set_name(GTK_WIDGET(window), description.label.c_str());
    gtk_window_set_role(window, description.label.c_str());
    gtk_window_set_title(window, description.title.c_str());
    gtk_window_set_default_size(window, description.width, description.height);
    if (description.min_width > 0 && description.min_height > 0) {
        GdkGeometry limits{};
        limits.min_width = description.min_width;
        limits.min_height = description.min_height;
        gtk_window_set_geometry_hints(window, nullptr, &limits, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    gtk_window_set_decorated(window, FALSE);
    gtk_window_set_resizable(window, TRUE);
    gtk_window_set_icon(window, load_icon(state).get());
    g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroyed), &state);
    return window;
}

// The view shows one small page of the launcher's own, served from memory, and never
// navigates: no cache of other pages or resources is worth the memory, and the
// engine's features that the page never uses stay off.
void fit_to_one_local_page(WebKitWebContext* context, WebKitSettings* settings) {
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_settings_set_enable_page_cache(settings, FALSE);
    webkit_settings_set_enable_webgl(settings, FALSE);
    webkit_settings_set_enable_webaudio(settings, FALSE);
    webkit_settings_set_enable_media(settings, FALSE);
    webkit_settings_set_enable_mediasource(settings, FALSE);
    webkit_settings_set_enable_media_stream(settings, FALSE);
    webkit_settings_set_enable_encrypted_media(settings, FALSE);
    webkit_settings_set_enable_webrtc(settings, FALSE);
}

// The view keeps no website data on disk, so starting the launcher writes nothing
// to the player's folders.
WebKitWebView* create_view(ShellState& state) {
    GObjectPtr<WebKitWebContext> context(webkit_web_context_new_ephemeral());
    register_page_scheme(state, context.get());
    GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    install_bridge(state, content.get());
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(),
                                              "user-content-manager", content.get(), nullptr));
    if (view == nullptr) fail(state, "the web view cannot be created");
    // The page is drawn in software. Composited through GL, where GL runs on the
    // processor (llvmpipe, as on virtual displays) the web process takes twice the
    // memory and the first paint a second longer; the page's few layers need no GPU.
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    fit_to_one_local_page(context.get(), webkit_web_view_get_settings(view));
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_ended), &state);
    keep_on_page(view, state.failures);
    offer_only_editing_menu(view);
    return view;
}

}  // namespace

WindowShell::WindowShell(AppDescription app) : m_state(std::make_unique<ShellState>()) {
    m_state->app = std::move(app);
}

WindowShell::~WindowShell() = default;

void WindowShell::register_commands(std::span<const CommandRow> table, CommandContext context) {
    m_state->table = table;
    m_state->failures = launcher_log_failures(context.folders);
    m_state->context = std::move(context);
}

void WindowShell::run() {
    ShellState& state = *m_state;
    // The program name becomes the Wayland application id and, with the class, the
    // X11 WM_CLASS: the desktop matches both against the installed desktop entry.
    const std::string& desktop_id =
        state.app.desktop_id.empty() ? state.app.identifier : state.app.desktop_id;
    g_set_prgname(desktop_id.c_str());
    g_set_application_name(state.app.product_name.c_str());
    if (!state.context) fail(state, "no commands were registered");
    if (!gtk_init_check(nullptr, nullptr)) fail(state, "cannot open the display");
    gdk_set_program_class(desktop_id.c_str());
    // The page is dark; the toolkit's own popups (the open list of a select) follow
    // the toolkit theme, so ask for its dark variant to match.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
    state.view = create_view(state);
    g_object_ref(state.view);  // outlives the window's destruction for late answers
    // The web process starts with the first load; ask for the page first, so that it
    // starts while the window and its icon are being made.
    load_page(state.view);
    state.window = create_window(state);
    paint_page_background(state.window, state.view);
    track_button_presses(state);
    gtk_container_add(GTK_CONTAINER(state.window), GTK_WIDGET(state.view));
    gtk_widget_show_all(GTK_WIDGET(state.window));
    gtk_window_present(state.window);
    gtk_main();
    platform::exit_process(0);
}

}  // namespace morvane::shell
