#pragma once

#include <filesystem>

#include "core/folders.h"
#include "platform/process.h"
#include "platform/unique_fd.h"

namespace morvane {

// Empties the file and copies the client's error output into it until the client
// closes the stream, on a thread of its own that owns both; reports nothing. The
// launcher log of the folders takes only a failure of the thread itself.
void start_stderr_copier(const Folders& folders, const std::filesystem::path& log_path,
                         platform::UniqueFd error_stream);

// Looks once, two seconds after the start, whether the client has already failed and
// notes that in the launcher log. Runs on a thread of its own that owns the process.
void start_early_exit_watch(const Folders& folders, platform::Process process);

}  // namespace morvane
