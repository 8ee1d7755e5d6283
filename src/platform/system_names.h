#pragma once

#include <string>
#include <string_view>

namespace morvane::platform {

// The system's name as packagings use it for a folder of system-specific files
// ("linux", "windows").
std::string_view system_name();

// The file name of a program called `base` on this system: the name itself, or with
// ".exe" added on Windows.
std::string executable_name(std::string_view base);

}  // namespace morvane::platform
