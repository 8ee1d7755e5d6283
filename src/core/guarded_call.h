#pragma once

#include <functional>
#include <string>

#include "core/folders.h"

namespace morvane {

// Where work that nobody waits for notes why it failed, one line at a time.
using FailureLog = std::function<void(const std::string& line)>;

// The launcher log of the folders; a line it cannot take goes to standard error.
FailureLog launcher_log_failures(Folders folders);

// Work that runs where nothing above it can take an exception (a worker thread, a
// detached thread, a call from C in the window shell) ends the process if it throws.
// Runs the work and notes whatever it throws as "{what} failed: {cause}" (on standard
// error when the log itself fails), then returns as if the work had ended.
void run_guarded(const FailureLog& log, const std::string& what, const std::function<void()>& work) noexcept;

// The same note for the exception being handled; call it only inside a handler.
void note_current_exception(const FailureLog& log, const std::string& what) noexcept;

}  // namespace morvane
