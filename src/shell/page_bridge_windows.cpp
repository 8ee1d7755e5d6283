#include "shell/page_bridge_windows.h"

#include <algorithm>
#include <string>
#include <thread>

#include "platform/wide_text.h"
#include "shell/bridge_script.h"
#include "shell/page_origin.h"
#include "shell/webview_handlers_windows.h"
#include "shell/wide_text_windows.h"
#include "shell/window_frame_windows.h"

namespace morvane::shell {
namespace {

// The protocol's text reaches the page as web messages, which only the launcher's own
// document receives.
class WebMessageTransport final : public bridge::BridgeTransport {
public:
    explicit WebMessageTransport(ShellState& state) : m_state(state) {}

    void send(const std::string& text) override {
        if (m_state.view) m_state.view->PostWebMessageAsString(platform::widen(text).c_str());
    }

    void post(std::function<void()> task) override { post_to_window(m_state, std::move(task)); }

    void minimize() override { ShowWindow(m_state.window, SW_MINIMIZE); }

    void close() override { PostMessageW(m_state.window, WM_CLOSE, 0, 0); }

    // The system moves the window as if its caption had been pressed; posted, so the
    // move starts once the page's message has been handled.
    void start_drag() override {
        POINT cursor;
        GetCursorPos(&cursor);
        ReleaseCapture();
        PostMessageW(m_state.window, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(cursor.x, cursor.y));
    }

private:
    ShellState& m_state;
};

HRESULT on_message(ShellState& state, ICoreWebView2WebMessageReceivedEventArgs* args) {
    LPWSTR source = nullptr;
    if (FAILED(args->get_Source(&source))) return S_OK;
    if (!is_page_address(taken_text(source))) return S_OK;
    LPWSTR text = nullptr;
    if (FAILED(args->TryGetWebMessageAsString(&text))) return S_OK;
    state.bridge->receive(taken_text(text));
    return S_OK;
}

// The script runs in every document the view creates; it sets up the bridge only in the
// launcher's own page.
std::wstring bridge_for_own_page() {
    return platform::widen("if (location.origin === \"" + std::string(kPageOrigin) + "\") " + kBridgeScript);
}

}  // namespace

// A view made again after the runtime's browser process ended keeps the bridge, and
// with it the commands still running for the page.
void install_bridge(ShellState& state) {
    if (!state.bridge) {
        state.transport = std::make_unique<WebMessageTransport>(state);
        state.bridge = std::make_unique<bridge::PageBridge>(
            state.table, *state.context, *state.transport, std::max(2u, std::thread::hardware_concurrency()));
    }
    state.view->AddScriptToExecuteOnDocumentCreated(
        bridge_for_own_page().c_str(), ScriptAdded::make([](HRESULT, LPCWSTR) { return S_OK; }).Get());
    EventRegistrationToken token;
    state.view->add_WebMessageReceived(
        WebMessageReceived::make([&state](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
            HRESULT result = S_OK;
            run_guarded(state.failures, "Page message", [&] { result = on_message(state, args); });
            return result;
        }).Get(),
        &token);
}

}  // namespace morvane::shell
