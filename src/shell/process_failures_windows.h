#pragma once

#include "shell/webview_state_windows.h"

namespace morvane::shell {

// Keeps the window going through the runtime's own failures, as its documentation
// describes each kind: helpers it brings back itself (the GPU, a utility) are only
// logged; a page that stops responding is waited on, and loaded afresh once it has not
// answered for 30 seconds; a page whose process ended is loaded afresh; an ended browser
// process is followed by a new environment, controller and view in the same window.
// A fourth recovery within a minute ends the launcher with the fatal message instead.
void watch_processes(ShellState& state);

// Notes in the launcher log that the runtime was updated while the launcher runs.
void watch_runtime_updates(ShellState& state);

}  // namespace morvane::shell
