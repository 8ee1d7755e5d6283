#pragma once

#include <functional>

#include "core/folders.h"

namespace morvane::shell {

// Runs the task on the GTK main loop. Callable from any thread; on the main thread
// inside the loop the task runs at once. Whatever the task throws is noted in the
// launcher log of the folders.
void post_to_main_loop(const Folders& folders, std::function<void()> task);

}  // namespace morvane::shell
