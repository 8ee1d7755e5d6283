#include "launch/crash_report_options.h"

namespace morvane {

// The runtime writes its report to the file it is given, the null device included, and
// falls back to the temporary folder only when that file cannot be opened. Standard
// output would not do: a Quick Play client shares the launcher's, which the desktop may
// keep in a file.
std::vector<std::string> crash_report_options() {
    return {"-XX:ErrorFile=/dev/null", "-XX:-CreateCoredumpOnCrash"};
}

}  // namespace morvane
