#pragma once

#include <span>
#include <string>
#include <string_view>

namespace morvane::platform {

// The system's name as packagings use it for a folder of system-specific files
// ("linux", "windows").
std::string_view system_name();

// The file name of a program called `base` on this system: the name itself, or with
// ".exe" added on Windows.
std::string executable_name(std::string_view base);

// Whether two relative paths, each split into names, lead to the same file on this
// system's usual file system: name for name, with case ignored where the file system
// ignores it (Windows).
bool same_file_path(std::span<const std::string> a, std::span<const std::string> b);

}  // namespace morvane::platform
