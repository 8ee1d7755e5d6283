#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <span>

#include "bridge/bridge_protocol.h"
#include "core/guarded_call.h"
#include "shell/app_description.h"
#include "shell/page_origin.h"
#include "shell/process_recovery.h"

namespace morvane::shell {

// The last primary-button press in the view, which a drag of the window starts from.
struct ButtonPress {
    guint button;
    gint x_root;
    gint y_root;
    guint32 time;
};

// Everything the window's callbacks share. Created once and never freed: the
// process ends without tearing the shell down.
struct ShellState {
    AppDescription app;
    // Registered before the shell runs.
    std::span<const CommandRow> table;
    std::optional<CommandContext> context;
    FailureLog failures;  // the launcher log of the context's folders
    std::unique_ptr<bridge::BridgeTransport> transport;
    std::unique_ptr<bridge::PageBridge> bridge;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    bool closed = false;
    ProcessRecovery recovery;
    std::optional<ButtonPress> last_press;
};

}  // namespace morvane::shell
