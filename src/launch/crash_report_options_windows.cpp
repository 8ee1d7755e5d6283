#include "launch/crash_report_options.h"

namespace morvane {

// The runtime opens a report file on Windows through a full path of its own making, in
// which "NUL" is an ordinary name; so the report goes to standard output instead, which
// the launcher discards for a watched client and which a Quick Play client shares with
// the launcher, a program without a console. The minidump the runtime would otherwise
// leave beside the report holds its memory.
std::vector<std::string> crash_report_options() {
    return {"-XX:+ErrorFileToStdout", "-XX:-CreateCoredumpOnCrash"};
}

}  // namespace morvane
