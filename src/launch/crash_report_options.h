#pragma once

#include <string>
#include <vector>

namespace morvane {

// The runtime's options for a crash of the client. A crashing runtime writes a report
// beside the launcher's logs, readable by everyone and never removed, whose command
// line holds the password; and a core file or minidump holds it in memory. These
// options send the report where nothing keeps it and turn the dump off.
std::vector<std::string> crash_report_options();

}  // namespace morvane
