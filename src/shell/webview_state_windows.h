#pragma once

#include <WebView2.h>
#include <windows.h>
#include <wrl/client.h>

#include <memory>
#include <optional>
#include <span>

#include "bridge/bridge_protocol.h"
#include "core/guarded_call.h"
#include "shell/app_description.h"
#include "shell/process_recovery.h"

namespace morvane::shell {

using Microsoft::WRL::ComPtr;

// Everything the window's callbacks share. Created once and never freed: the
// process ends without tearing the shell down.
struct ShellState {
    AppDescription app;
    // Registered before the shell runs.
    std::span<const CommandRow> table;
    std::optional<CommandContext> context;
    FailureLog failures;  // the launcher log of the context's folders
    HWND window = nullptr;
    ComPtr<ICoreWebView2Environment> environment;
    ComPtr<ICoreWebView2Controller> controller;
    ComPtr<ICoreWebView2> view;
    std::unique_ptr<bridge::BridgeTransport> transport;
    std::unique_ptr<bridge::PageBridge> bridge;
    ProcessRecovery recovery;
    bool minimized = false;
};

// The object's interface of that id, or null where the runtime is too old to have it.
template <typename Interface, typename Object>
ComPtr<Interface> query(const ComPtr<Object>& object, const IID& id) {
    ComPtr<Interface> wanted;
    if (object) object->QueryInterface(id, reinterpret_cast<void**>(wanted.GetAddressOf()));
    return wanted;
}

// Ends the process with the fatal start-up message: on the standard error stream or
// the console the launcher was started from, else in a message box.
[[noreturn]] void fail_to_start(const ShellState& state, const std::string& cause);

// Shows the page afresh in the same view, as a new document.
void reload_page(ShellState& state);
// Makes the runtime's environment, the controller and the view again in the same
// window, once the old ones are gone with the runtime's browser process.
void restart_webview(ShellState& state);

}  // namespace morvane::shell
