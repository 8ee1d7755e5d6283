#pragma once

#include <functional>

namespace morvane::shell {

// Runs the task on the GTK main loop. Callable from any thread; on the main thread
// inside the loop the task runs at once.
void post_to_main_loop(std::function<void()> task);

}  // namespace morvane::shell
