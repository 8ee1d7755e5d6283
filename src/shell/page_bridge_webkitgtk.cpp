#include "shell/page_bridge_webkitgtk.h"

#include <algorithm>
#include <string>
#include <thread>

#include "core/guarded_call.h"
#include "shell/bridge_script.h"
#include "shell/glib_ptr_webkitgtk.h"
#include "shell/main_loop_webkitgtk.h"

namespace morvane::shell {
namespace {

// The protocol's text reaches the page through the view's script evaluation.
class WebViewTransport final : public bridge::BridgeTransport {
public:
    explicit WebViewTransport(ShellState& state) : m_state(state) {}

    // Every message is JSON text, which is also a JavaScript expression, so nothing
    // the native side sends is ever spliced into script as raw text.
    void send(const std::string& text) override {
        if (m_state.closed || m_state.view == nullptr) return;
        const std::string script = "window.__launcherShellReceive(" + text + ");";
        webkit_web_view_evaluate_javascript(m_state.view, script.c_str(), static_cast<gssize>(script.size()),
                                            nullptr, nullptr, nullptr, nullptr, nullptr);
    }

    void post(std::function<void()> task) override { post_to_main_loop(m_state.failures, std::move(task)); }

    void minimize() override { gtk_window_iconify(m_state.window); }

    void close() override { gtk_window_close(m_state.window); }

    void start_drag() override {
        if (!m_state.last_press) return;
        const ButtonPress& press = *m_state.last_press;
        gtk_window_begin_move_drag(m_state.window, static_cast<gint>(press.button), press.x_root,
                                   press.y_root, press.time);
    }

private:
    ShellState& m_state;
};

// The message channel is visible to every page and frame the view shows, with the
// bridge or without it, so a message counts only while the view shows the
// launcher's own page.
bool showing_own_page(const ShellState& state) {
    const char* uri = webkit_web_view_get_uri(state.view);
    return uri != nullptr && is_page_address(uri);
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    ShellState& state = *static_cast<ShellState*>(data);
    run_guarded(state.failures, "Page message", [&] {
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        if (!showing_own_page(state) || !jsc_value_is_string(value)) return;
        GCharPtr text(jsc_value_to_string(value));
        state.bridge->receive(text.get());
    });
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto& state = *static_cast<ShellState*>(data);
    if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY)
        state.last_press = ButtonPress{event->button, static_cast<gint>(event->x_root),
                                       static_cast<gint>(event->y_root), event->time};
    return FALSE;
}

gboolean on_button_release(GtkWidget*, GdkEventButton*, gpointer data) {
    static_cast<ShellState*>(data)->last_press.reset();
    return FALSE;
}

}  // namespace

void install_bridge(ShellState& state, WebKitUserContentManager* manager) {
    state.transport = std::make_unique<WebViewTransport>(state);
    state.bridge = std::make_unique<bridge::PageBridge>(state.table, *state.context, *state.transport,
                                                        std::max(2u, std::thread::hardware_concurrency()));
    // Only the launcher's own page gets the bridge, never another page or a frame.
    const std::string own_pages = std::string(kPageOrigin) + "/*";
    const char* const allowed[] = {own_pages.c_str(), nullptr};
    WebKitUserScript* script =
        webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
    const std::string signal = std::string("script-message-received::") + kBridgeChannel;
    g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_script_message), &state);
    webkit_user_content_manager_register_script_message_handler(manager, kBridgeChannel);
}

void track_button_presses(ShellState& state) {
    g_signal_connect(state.view, "button-press-event", G_CALLBACK(on_button_press), &state);
    g_signal_connect(state.view, "button-release-event", G_CALLBACK(on_button_release), &state);
}

}  // namespace morvane::shell
