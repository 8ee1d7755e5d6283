#pragma once

#include <filesystem>

#include "core/command.h"
#include "platform/private_folder.h"
#include "selfupdate/launcher_update_info.h"

namespace morvane {

// A saved installer, and the identity of the file its signature was checked on.
// Held open from its saving until the installer program has it, so that nothing can
// write, rename or delete the file between its signature check and its start.
struct SavedInstaller {
    std::filesystem::path path;
    platform::FileIdentity identity;
    platform::UniqueFd held;
};

// Downloads the installer the update check offered, checks its digest, saves it in
// the user's private update folder and checks its signature. Answers where it was saved.
Result<SavedInstaller> fetch_verified_installer(const LauncherUpdateInfo& info,
                                                const CommandContext& context);

// Starts the saved installer without waiting for it: a Windows Installer package
// through msiexec, anything else directly. Refuses a file that is no longer the one
// whose signature was checked.
Status start_installer(const SavedInstaller& installer);

// Command `download_launcher_update` (argument `updateInfo`). On success the
// installer runs (on Linux: apt has upgraded the launcher's package), the applied-version marker is written
// and the launcher process ends with code 0 without answering; otherwise it answers the failure.
CommandAnswer download_launcher_update_command(const CommandCall& call, const CommandContext& context);

}  // namespace morvane
