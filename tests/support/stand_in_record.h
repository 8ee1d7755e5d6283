#pragma once

#include <string>
#include <vector>

namespace morvane::testing {

// What the stand-in java.exe records about itself, field by field in the order it writes them.
struct StandInRecord {
    std::string command_line;
    std::string working_folder;
    std::vector<std::string> runtime_arguments;  // as the C runtime parsed them
    std::vector<std::string> shell_arguments;    // as CommandLineToArgvW parsed them
    std::string argument_file;
    std::string input;
};

// Reads the stand-in's record: fields ended by NUL, each list led by its length. A field
// the record lacks reads "(missing)".
StandInRecord parse_stand_in_record(const std::string& record);

}  // namespace morvane::testing
