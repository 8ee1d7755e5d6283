#pragma once

#include "core/command.h"
#include "core/settings.h"
#include "selfupdate/launcher_update_info.h"

namespace morvane {

// Asks the website whether a newer launcher is published for Windows. The only
// failure is an HTTP client that cannot be built; everything else that goes wrong
// on the way just means no update is offered.
Result<LauncherUpdateInfo> check_launcher_updates(const Settings& settings, const Folders& folders);

// Command `check_launcher_updates` (no arguments).
CommandAnswer check_launcher_updates_command(const CommandCall& call, const CommandContext& context);

}  // namespace morvane
