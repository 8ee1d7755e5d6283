#pragma once

#include <filesystem>
#include <string>

#include "core/command.h"

namespace morvane {

// Where the downloaded client lives; the client also runs in this folder.
std::filesystem::path client_folder(const Folders& folders);

// Starts one client logged in as the character and returns once it runs; two
// threads then copy its error output and watch for an early failure.
Status launch_client(const Folders& folders, const std::string& username, const std::string& password);

// Command `launch_client` with `username` and `password`; answers null.
CommandAnswer launch_client_command(const CommandCall& call, const CommandContext& context);

}  // namespace morvane
