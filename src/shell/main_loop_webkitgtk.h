#pragma once

#include <functional>

#include "core/guarded_call.h"

namespace morvane::shell {

// Runs the task on the GTK main loop. Callable from any thread; on the main thread
// inside the loop the task runs at once. Whatever the task throws is noted in the
// failure log.
void post_to_main_loop(const FailureLog& failures, std::function<void()> task);

}  // namespace morvane::shell
