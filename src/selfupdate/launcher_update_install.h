#pragma once

#include <filesystem>

#include "core/command.h"
#include "selfupdate/launcher_update_info.h"

namespace morvane {

// Downloads the installer the update check offered, checks its digest and its
// signature, and saves it in the update folder. Answers where it was saved.
Result<std::filesystem::path> fetch_verified_installer(const LauncherUpdateInfo& info,
                                                       const CommandContext& context);

// Starts the saved installer without waiting for it: a Windows Installer package
// through msiexec, anything else directly.
Status start_installer(const std::filesystem::path& installer);

// Command `download_launcher_update` (argument `updateInfo`). On success the
// installer runs, the applied-version marker is written and the launcher process
// ends with code 0 without answering; otherwise it answers the failure.
CommandAnswer download_launcher_update_command(const CommandCall& call, const CommandContext& context);

}  // namespace morvane
