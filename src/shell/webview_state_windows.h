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
};

// Ends the process with the fatal start-up message.
[[noreturn]] void fail_to_start(const ShellState& state, const std::string& cause);

}  // namespace morvane::shell
