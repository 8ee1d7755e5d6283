#pragma once

#include "core/command.h"
#include "core/settings.h"
#include "updates/manifest.h"

namespace morvane {

// Compares the published client manifest with the installed version (the local
// "manifest.json") and the stored "client.jar", and names the file to download.
Result<UpdateInfo> check_for_updates(const Settings& settings, const Folders& folders);

CommandAnswer check_for_updates_command(const CommandCall& call, const CommandContext& context);

}  // namespace morvane
