#include "platform/program_arguments.h"

namespace morvane::platform {

// Linux hands a program its arguments as the bytes they were given, UTF-8 by convention.
std::vector<std::string> program_arguments(int argc, char** argv) {
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

}  // namespace morvane::platform
