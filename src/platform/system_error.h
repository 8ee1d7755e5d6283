#pragma once

#include <string>
#include <system_error>

namespace morvane::platform {

// The system's description of an error number, in the form the launcher shows:
// "Permission denied (os error 13)".
std::string system_error_text(int error_number);
std::string system_error_text(const std::error_code& error);

}  // namespace morvane::platform
