#pragma once

#include <string>
#include <vector>

namespace morvane::testing {

struct CliRun {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// Runs the built morvane-cli with the arguments (no shell), the current environment
// (so a sandbox's HOME applies when the test pointed HOME there) and optional standard
// input; waits for it to end.
CliRun run_cli(const std::vector<std::string>& arguments, const std::string& input = "");

// Runs any program the same way.
CliRun run_program(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& input = "");

}  // namespace morvane::testing
