#pragma once

#include <filesystem>

#include "platform/process.h"
#include "platform/unique_fd.h"

namespace morvane {

// Empties the file and copies the client's error output into it until the client
// closes the stream, on a thread of its own that owns both; reports nothing.
void start_stderr_copier(const std::filesystem::path& log_path, platform::UniqueFd error_stream);

// Looks once, two seconds after the start, whether the client has already failed and
// notes that in the launcher log. Runs on a thread of its own that owns the process.
void start_early_exit_watch(platform::Process process);

}  // namespace morvane
