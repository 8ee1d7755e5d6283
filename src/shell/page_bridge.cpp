#include "shell/page_bridge.h"

#include <string>

#include "core/guarded_call.h"
#include "shell/bridge_script.h"
#include "shell/glib_ptr.h"
#include "shell/main_loop.h"

namespace morvane::shell {
namespace {

// Every value reaches the page as JSON text, which is also a JavaScript expression,
// so nothing the native side sends is ever spliced into script as raw text.
void send_to_page(ShellState& state, const Json& message) {
    if (state.closed || state.view == nullptr) return;
    const std::string script = "window.__launcherShellReceive(" + dump_compact(message) + ");";
    webkit_web_view_evaluate_javascript(state.view, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
}

Json answer_message(const Json& id, const CommandAnswer& answer) {
    Json message = Json::object();
    message["id"] = id;
    if (answer.ok())
        message["ok"] = answer.value();
    else
        message["error"] = answer.error();
    return message;
}

// Answers may come from worker threads; the view is only touched on the main loop.
void answer_later(ShellState* state, const Json& id, const CommandAnswer& answer) {
    post_to_main_loop(state->commands->folders,
                      [state, message = answer_message(id, answer)] { send_to_page(*state, message); });
}

void invoke_command(ShellState& state, const Json& id, const Json& request) {
    const Json* name = find_last_member(request, "name");
    if (name == nullptr || !name->is_string()) {
        send_to_page(state, answer_message(id, make_error("bridge: a call needs a command name")));
        return;
    }
    const Json* arguments = find_last_member(request, "args");
    ShellState* shared = &state;
    handle_command(state.commands->table, name->get<std::string>(), arguments ? *arguments : Json::object(),
                   *state.context, *state.pool,
                   [shared, id](const CommandAnswer& answer) { answer_later(shared, id, answer); });
}

void operate_window(ShellState& state, const Json& id, const Json& request) {
    const Json* action = find_last_member(request, "action");
    const std::string name = action != nullptr && action->is_string() ? action->get<std::string>() : "";
    if (name == "minimize") {
        gtk_window_iconify(state.window);
    } else if (name == "close") {
        send_to_page(state, answer_message(id, Json(nullptr)));
        gtk_window_close(state.window);
        return;
    } else {
        send_to_page(state, answer_message(id, make_error("bridge: unknown window action " + name)));
        return;
    }
    send_to_page(state, answer_message(id, Json(nullptr)));
}

void start_drag(ShellState& state) {
    if (!state.last_press) return;
    const ButtonPress& press = *state.last_press;
    gtk_window_begin_move_drag(state.window, static_cast<gint>(press.button), press.x_root, press.y_root,
                               press.time);
}

void handle_request(ShellState& state, const std::string& text) {
    auto request = parse_json(text);
    if (!request.ok()) return;
    const Json* kind = find_last_member(*request, "kind");
    const Json* id = find_last_member(*request, "id");
    if (kind == nullptr || !kind->is_string()) return;
    if (*kind == "drag") return start_drag(state);
    if (id == nullptr) return;
    if (*kind == "invoke") return invoke_command(state, *id, *request);
    if (*kind == "window") return operate_window(state, *id, *request);
    send_to_page(state,
                 answer_message(*id, make_error("bridge: unknown request " + kind->get<std::string>())));
}

// The message channel is visible to every page and frame the view shows, with the
// bridge or without it, so a message counts only while the view shows the
// launcher's own page.
bool showing_own_page(const ShellState& state) {
    const char* uri = webkit_web_view_get_uri(state.view);
    return uri != nullptr && is_page_address(uri);
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    ShellState& state = *static_cast<ShellState*>(data);
    run_guarded(state.commands->folders, "Page message", [&] {
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        if (!showing_own_page(state) || !jsc_value_is_string(value)) return;
        GCharPtr text(jsc_value_to_string(value));
        handle_request(state, text.get());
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

class PageEventSink final : public EventSink {
public:
    explicit PageEventSink(ShellState& state) : m_state(&state) {}

    void emit(const std::string& event, const Json& payload) override {
        Json message = Json::object();
        message["event"] = event;
        message["payload"] = payload;
        post_to_main_loop(m_state->commands->folders,
                          [state = m_state, message = std::move(message)] { send_to_page(*state, message); });
    }

private:
    ShellState* m_state;
};

}  // namespace

void install_bridge(ShellState& state, WebKitUserContentManager* manager) {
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

std::shared_ptr<EventSink> make_page_event_sink(ShellState& state) {
    return std::make_shared<PageEventSink>(state);
}

}  // namespace morvane::shell
