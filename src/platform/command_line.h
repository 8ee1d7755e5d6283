#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace morvane::platform {

// Windows only: the command line CreateProcessW is given for the program and its
// arguments, written so that both the C runtime's parsing and CommandLineToArgvW give
// the program back exactly these arguments.
std::wstring windows_command_line(const std::filesystem::path& program,
                                  const std::vector<std::string>& arguments);

}  // namespace morvane::platform
