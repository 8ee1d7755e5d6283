#pragma once

#include <string>
#include <vector>

namespace morvane::platform {

// The arguments the process was started with, after its own name, as UTF-8. On Windows
// main's argv holds them in the system's ANSI code page, which cannot hold every
// character; they are read again from the command line the process was given.
std::vector<std::string> program_arguments(int argc, char** argv);

}  // namespace morvane::platform
