#pragma once

#include <functional>

namespace morvane::shell {

// GLib and WebKit call the shell from C, and an exception unwinding into C ends the
// process. Runs the work and notes whatever it throws in the launcher log as
// "{what} failed: {cause}" (on standard error when the log cannot take the line),
// then returns as if the work had ended.
void run_guarded(const char* what, const std::function<void()>& work) noexcept;

}  // namespace morvane::shell
