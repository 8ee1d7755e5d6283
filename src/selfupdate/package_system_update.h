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
// launcher's package alone: the package's own helpers first read the launcher's apt
// source afresh (no password needed), then, only when the announced version is there,
// upgrade it (an administrator's password). Nothing is downloaded here; apt fetches and
// checks the package from the repository it trusts. Succeeds only when dpkg's record
// then holds the announced version or a later one. Fails with a text that tells the
// player what to run when pkexec or a helper is missing, the player declines, apt
// fails or upgrades nothing, and says so when the repository lacks the version.
Status install_through_package_system(const LauncherUpdateInfo& info, const CommandContext& context);

}  // namespace morvane
