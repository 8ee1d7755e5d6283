#pragma once

#include <memory>

#include "core/command.h"
#include "shell/shell_state.h"

namespace morvane::shell {

// Injects the page-side bridge and answers its messages: command calls go to the
// registered handler, window operations to the window.
void install_bridge(ShellState& state, WebKitUserContentManager* manager);

// Remembers where the primary button went down, for drags the page starts.
void track_button_presses(ShellState& state);

// Hands events to the page's listeners; accepts them from any thread.
std::shared_ptr<EventSink> make_page_event_sink(ShellState& state);

}  // namespace morvane::shell
