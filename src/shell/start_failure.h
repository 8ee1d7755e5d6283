#pragma once

#include <string>

namespace morvane::shell {

// Ends the process at once when the shell cannot run: the message names the
// application and the cause, on the standard error stream, and the exit code is 1.
[[noreturn]] void fail_to_start(const std::string& product_name, const std::string& cause);

}  // namespace morvane::shell
