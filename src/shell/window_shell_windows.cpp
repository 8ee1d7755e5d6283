#include <objbase.h>

#include <cstdio>
#include <filesystem>

#include "core/launcher_log.h"
#include "platform/process.h"
#include "platform/wide_text.h"
#include "shell/page_bridge_windows.h"
#include "shell/page_origin.h"
#include "shell/page_requests_windows.h"
#include "shell/process_failures_windows.h"
#include "shell/start_failure.h"
#include "shell/view_policy_windows.h"
#include "shell/view_settings_windows.h"
#include "shell/webview_handlers_windows.h"
#include "shell/webview_loader_windows.h"
#include "shell/window_frame_windows.h"
#include "shell/window_shell.h"

namespace morvane::shell {
namespace {

// A GUI program has no console of its own: when started from one, the message goes
// there; when started with its streams handed over (a test, a pipe), it goes to them.
// Answers whether the message has anywhere to go.
bool reach_the_console() {
    if (GetStdHandle(STD_ERROR_HANDLE) != nullptr) return true;
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return false;
    return std::freopen("CONOUT$", "w", stderr) != nullptr;
}

// Started from the Start menu or Explorer, the launcher has neither: the player would
// see nothing at all. The window's one native dialog says it instead, for the moment
// when there is no page to say it.
void show_message_box(const ShellState& state, const std::string& message) {
    MessageBoxW(nullptr, platform::widen(message).c_str(), platform::widen(state.app.product_name).c_str(),
                MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

// The log gets the message only where the launcher has run before: a failed start
// creates no folder.
void note_in_launcher_log(const ShellState& state, const std::string& message) {
    if (!state.context) return;
    std::error_code error;
    if (!std::filesystem::is_directory(state.context->folders.places().local_launcher, error)) return;
    (void)append_launcher_log(state.context->folders, message);
}

std::string failure_text(const char* what, HRESULT result) {
    char text[96];
    std::snprintf(text, sizeof text, "%s: 0x%08lX", what, static_cast<unsigned long>(result));
    return text;
}

void navigate_to_page(const ShellState& state) {
    state.view->Navigate(platform::widen(std::string(kPageOrigin) + "/index.html").c_str());
}

HRESULT on_controller(ShellState& state, HRESULT result, ICoreWebView2Controller* controller) {
    if (FAILED(result) || controller == nullptr)
        fail_to_start(state, failure_text("the web view cannot be created", result));
    state.controller = controller;
    state.controller->get_CoreWebView2(&state.view);
    configure_controller(state);
    state.controller->put_Bounds(webview_bounds(state.window));
    if (state.minimized) state.controller->put_IsVisible(FALSE);
    configure_view(state);
    serve_page_files(state);
    install_bridge(state);
    keep_on_page(state);
    refuse_browser_features(state);
    watch_processes(state);
    navigate_to_page(state);
    return S_OK;
}

// The view is private: what the page types, its storage and its cache stay in memory
// and leave nothing in the user data folder, as the Linux window's ephemeral context.
// A runtime too old for the options makes an ordinary one.
HRESULT create_controller(ShellState& state) {
    auto made = ControllerCreated::make([&state](HRESULT result, ICoreWebView2Controller* controller) {
        return on_controller(state, result, controller);
    });
    ComPtr<ICoreWebView2ControllerOptions> options;
    auto environment = query<ICoreWebView2Environment10>(state.environment, IID_ICoreWebView2Environment10);
    if (environment && SUCCEEDED(environment->CreateCoreWebView2ControllerOptions(&options)) && options) {
        options->put_IsInPrivateModeEnabled(TRUE);
        return environment->CreateCoreWebView2ControllerWithOptions(state.window, options.Get(), made.Get());
    }
    return state.environment->CreateCoreWebView2Controller(state.window, made.Get());
}

// A runtime may answer before the window is made; the view then waits for it.
HRESULT on_environment(ShellState& state, HRESULT result, ICoreWebView2Environment* environment) {
    if (FAILED(result) || environment == nullptr)
        fail_to_start(state, failure_text("the WebView2 runtime cannot be started", result));
    state.environment = environment;
    watch_runtime_updates(state);
    return state.window != nullptr ? create_controller(state) : S_OK;
}

// The runtime keeps its own files (its cache, its profile) in a folder of the
// launcher's local folder, which it creates as it starts.
std::filesystem::path user_data_folder(const ShellState& state) {
    return state.context->folders.places().local_launcher / L"WebView2";
}

Status start_environment(ShellState& state) {
    return create_webview_environment(
        user_data_folder(state),
        EnvironmentCreated::make([&state](HRESULT made, ICoreWebView2Environment* environment) {
            return on_environment(state, made, environment);
        }).Get());
}

}  // namespace

void fail_to_start(const ShellState& state, const std::string& cause) {
    const std::string message = state.app.product_name + " failed while running: " + cause;
    note_in_launcher_log(state, message);
    if (!reach_the_console()) show_message_box(state, message);
    fail_to_start(state.app.product_name, cause);
}

// Loaded by address as a new document: a reload is refused.
void reload_page(ShellState& state) {
    if (!state.view) return;
    state.bridge->begin_document();
    navigate_to_page(state);
}

void restart_webview(ShellState& state) {
    if (state.controller) state.controller->Close();
    state.view.Reset();
    state.controller.Reset();
    state.environment.Reset();
    state.bridge->begin_document();
    auto started = start_environment(state);
    if (!started.ok()) fail_to_start(state, started.error());
}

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
    if (!state.context) fail_to_start(state, "no commands were registered");
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
        fail_to_start(state, "the window's thread cannot use COM");
    // The runtime is asked for first: without one there is no window to show at all,
    // and the window is made only once the loader has found one.
    auto started = start_environment(state);
    if (!started.ok()) fail_to_start(state, started.error());
    if (create_launcher_window(state) == nullptr) fail_to_start(state, "the window cannot be created");
    if (state.environment && FAILED(create_controller(state)))
        fail_to_start(state, "the web view cannot be created");
    show_launcher_window(state);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    platform::exit_process(0);
}

}  // namespace morvane::shell
