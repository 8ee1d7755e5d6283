#pragma once

#include <functional>
#include <string>

#include "core/folders.h"

namespace morvane {

// Work that runs where nothing above it can take an exception (a worker thread, a
// detached thread, a call from C in the window shell) ends the process if it throws.
// Runs the work and notes whatever it throws in the launcher log as
// "{what} failed: {cause}" (on standard error when the log cannot take the line),
// then returns as if the work had ended.
void run_guarded(const Folders& folders, const std::string& what, const std::function<void()>& work) noexcept;

// The same note for the exception being handled; call it only inside a handler.
void note_current_exception(const Folders& folders, const std::string& what) noexcept;

}  // namespace morvane
