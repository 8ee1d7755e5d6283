#pragma once

#include "core/command.h"
#include "selfupdate/launcher_update_info.h"

namespace morvane {

// Whether this launcher is updated by the system's package manager rather than by an
// installer it downloads: the Linux launcher comes as a Debian package from a signed
// apt repository, and a package replaced behind apt's back would be undone or refused
// by the next upgrade.
bool updates_through_package_system(const Settings& settings);

// Asks apt, through polkit's pkexec and so with the player's consent, to upgrade the
// launcher's package alone; nothing is downloaded here, apt fetches and checks the
// package from the repository it trusts. Fails with a text that tells the player what
// to run when pkexec or apt-get is missing, the player declines or apt fails.
Status install_through_package_system(const LauncherUpdateInfo& info, const CommandContext& context);

}  // namespace morvane
