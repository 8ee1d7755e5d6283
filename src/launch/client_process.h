#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/result.h"

namespace morvane {

// Watched: input from the null device, output discarded so the client can never
// block on it, error output on a pipe for the copier. Inherited: the launcher's own.
enum class ClientStreams { Watched, Inherited };

// Starts the runtime, a path or a bare name found by the system's program search,
// with the arguments in the working folder, detached from the launcher's terminal.
// The runtime's command line shows only where it reads the arguments, never them.
// The error text is the system's description of why it could not start.
Result<platform::Process> start_client(const std::string& java, const std::vector<std::string>& arguments,
                                       const std::filesystem::path& working_folder, ClientStreams streams);

}  // namespace morvane
