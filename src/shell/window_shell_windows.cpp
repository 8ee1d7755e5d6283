#include <objbase.h>

#include <cstdio>
#include <filesystem>

#include "core/launcher_log.h"
#include "platform/process.h"
#include "platform/wide_text.h"
#include "shell/page_bridge_windows.h"
#include "shell/page_origin.h"
#include "shell/page_requests_windows.h"
#include "shell/start_failure.h"
#include "shell/webview_handlers_windows.h"
#include "shell/webview_loader_windows.h"
#include "shell/window_frame_windows.h"
#include "shell/window_shell.h"

namespace morvane::shell {
namespace {

// A GUI program has no console of its own: when started from one, the message goes
// there; when started with its streams handed over (a test, a pipe), it goes to them.
void reach_the_console() {
    if (GetStdHandle(STD_ERROR_HANDLE) != nullptr) return;
    if (AttachConsole(ATTACH_PARENT_PROCESS)) std::freopen("CONOUT$", "w", stderr);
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

// The browser's own keys and tools serve a developer; the player's launcher has a page
// that never reloads or navigates, and nothing to inspect.
void configure_view(const ShellState& state) {
    ComPtr<ICoreWebView2Settings> settings;
    if (FAILED(state.view->get_Settings(&settings))) return;
    settings->put_AreDevToolsEnabled(state.app.developer_tools);
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_IsZoomControlEnabled(FALSE);
    ComPtr<ICoreWebView2Settings3> keys;
    if (SUCCEEDED(settings->QueryInterface(IID_ICoreWebView2Settings3,
                                           reinterpret_cast<void**>(keys.GetAddressOf()))))
        keys->put_AreBrowserAcceleratorKeysEnabled(state.app.developer_tools);
}

HRESULT on_controller(ShellState& state, HRESULT result, ICoreWebView2Controller* controller) {
    if (FAILED(result) || controller == nullptr)
        fail_to_start(state, failure_text("the web view cannot be created", result));
    state.controller = controller;
    state.controller->get_CoreWebView2(&state.view);
    state.controller->put_Bounds(webview_bounds(state.window));
    configure_view(state);
    serve_page_files(state);
    install_bridge(state);
    keep_on_page(state);
    EventRegistrationToken token;
    state.view->add_ProcessFailed(
        ProcessFailed::make([&state](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*) {
            fail_to_start(state, "the web view's process ended unexpectedly");
            return S_OK;
        }).Get(),
        &token);
    state.view->Navigate(platform::widen(std::string(kPageOrigin) + "/index.html").c_str());
    return S_OK;
}

HRESULT create_controller(ShellState& state) {
    return state.environment->CreateCoreWebView2Controller(
        state.window, ControllerCreated::make([&state](HRESULT made, ICoreWebView2Controller* controller) {
                          return on_controller(state, made, controller);
                      }).Get());
}

// A runtime may answer before the window is made; the view then waits for it.
HRESULT on_environment(ShellState& state, HRESULT result, ICoreWebView2Environment* environment) {
    if (FAILED(result) || environment == nullptr)
        fail_to_start(state, failure_text("the WebView2 runtime cannot be started", result));
    state.environment = environment;
    return state.window != nullptr ? create_controller(state) : S_OK;
}

// The runtime keeps its own files (its cache, its profile) in a folder of the
// launcher's local folder, which it creates as it starts.
std::filesystem::path user_data_folder(const ShellState& state) {
    return state.context->folders.places().local_launcher / L"WebView2";
}

}  // namespace

void fail_to_start(const ShellState& state, const std::string& cause) {
    reach_the_console();
    note_in_launcher_log(state, state.app.product_name + " failed while running: " + cause);
    fail_to_start(state.app.product_name, cause);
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
    auto started = create_webview_environment(
        user_data_folder(state),
        EnvironmentCreated::make([&state](HRESULT made, ICoreWebView2Environment* environment) {
            return on_environment(state, made, environment);
        }).Get());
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
