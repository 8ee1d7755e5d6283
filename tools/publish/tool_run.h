#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace morvane::publish {

// One run of a Debian tool the publication leans on (gpg, apt-ftparchive, dpkg-deb).
struct ToolRun {
    std::string program;  // a bare name, found on PATH
    std::vector<std::string> arguments;
    std::optional<std::filesystem::path> working_directory;
};

// Runs the tool to its end and answers what it wrote on its standard output. A tool
// that is missing, cannot start or ends with another code than 0 fails with its name,
// how it ended and what it wrote on its standard error.
Result<std::string> run_tool(const ToolRun& run);

}  // namespace morvane::publish
