#pragma once

#include <string>
#include <vector>

namespace morvane {

// The arguments as a Java argument file (the runtime's "@file"): one per line, each in
// double quotes so that white space, both quote kinds, '#' and '@' are taken as they
// are. Inside the quotes the runtime reads a backslash as an escape, so backslashes,
// double quotes and line breaks are escaped. An argument ends at its first NUL, as it
// would on a command line.
std::string java_argument_file(const std::vector<std::string>& arguments);

}  // namespace morvane
