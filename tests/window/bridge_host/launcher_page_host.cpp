// The launcher's page as the player gets it, in the real window shell and with the
// launcher's commands, for tests that need to ask the page what it shows. The test
// drives the window with X input and writes probes into a folder: N.js (N = 1, 2,
// ...) is the body of an async function, run in the page in that order. For each the
// host prints one line, {"probe":N,"result":...} (or "error"), with "stall": the
// longest the window's main loop went without turning since the previous answer, in
// milliseconds, which is how long the window stood still.
#include "launcher_page_host.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "commands.h"
#include "core/folders.h"
#include "core/settings.h"
#include "shell/content_policy.h"
#include "shell/glib_ptr_webkitgtk.h"
#include "shell/window_shell.h"

namespace morvane::testing {
namespace {

using Clock = std::chrono::steady_clock;

struct Probes {
    std::filesystem::path folder;
    int next = 1;
    bool running = false;
    Clock::time_point last_turn = Clock::now();
    Clock::duration longest_stall{};
};

gboolean note_turn(gpointer data) {
    auto& probes = *static_cast<Probes*>(data);
    const auto now = Clock::now();
    probes.longest_stall = std::max(probes.longest_stall, now - probes.last_turn);
    probes.last_turn = now;
    return G_SOURCE_CONTINUE;
}

std::string answer_text(WebKitWebView* view, GAsyncResult* result) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(view, result, &error);
    if (value == nullptr) {
        std::string text = std::string("\"error\":\"") + (error ? error->message : "no answer") + "\"";
        if (error) g_error_free(error);
        return text;
    }
    shell::GCharPtr json(jsc_value_to_json(value, 0));
    g_object_unref(value);
    return std::string("\"result\":") + (json ? json.get() : "null");
}

void on_probe_answered(GObject* view, GAsyncResult* result, gpointer data) {
    auto& probes = *static_cast<Probes*>(data);
    note_turn(data);
    const auto stall = std::chrono::duration_cast<std::chrono::milliseconds>(probes.longest_stall).count();
    std::printf("{\"probe\":%d,%s,\"stall\":%lld}\n", probes.next,
                answer_text(WEBKIT_WEB_VIEW(view), result).c_str(), static_cast<long long>(stall));
    std::fflush(stdout);
    probes.longest_stall = {};
    probes.next += 1;
    probes.running = false;
}

gboolean run_next_probe(gpointer data) {
    auto& probes = *static_cast<Probes*>(data);
    WebKitWebView* view = probes.running ? nullptr : find_view();
    const auto file = probes.folder / (std::to_string(probes.next) + ".js");
    if (view == nullptr || !std::filesystem::exists(file)) return G_SOURCE_CONTINUE;
    std::ifstream in(file);
    std::stringstream body;
    body << in.rdbuf();
    probes.running = true;
    webkit_web_view_call_async_javascript_function(view, body.str().c_str(), -1, nullptr, nullptr, nullptr,
                                                   nullptr, on_probe_answered, data);
    return G_SOURCE_CONTINUE;
}

}  // namespace

WebKitWebView* find_view() {
    GList* windows = gtk_window_list_toplevels();
    WebKitWebView* view = nullptr;
    for (GList* window = windows; window != nullptr && view == nullptr; window = window->next) {
        GtkWidget* child = GTK_IS_BIN(window->data) ? gtk_bin_get_child(GTK_BIN(window->data)) : nullptr;
        if (child != nullptr && WEBKIT_IS_WEB_VIEW(child)) view = WEBKIT_WEB_VIEW(child);
    }
    g_list_free(windows);
    return view;
}

void show_launcher_page(int width, int height, const std::filesystem::path& folder) {
    static Probes probes{folder};
    g_timeout_add(10, note_turn, &probes);
    g_timeout_add(50, run_next_probe, &probes);
    shell::AppDescription app;
    app.product_name = "Launcher Page Test";
    app.identifier = "com.morvane.launcher-page-test";
    app.window = {.label = "main", .title = "Launcher Page Test", .width = width, .height = height};
    app.page_files = shell::page_files();
    app.window_icon = shell::window_icon_files().front();
    app.content_security_policy = shell::content_security_policy(builtin_settings());
    shell::WindowShell window(std::move(app));
    window.register_commands(command_table(),
                             {builtin_settings(), known_launcher_folders(), nullptr, nullptr});
    window.run();
    std::_Exit(0);
}

}  // namespace morvane::testing
