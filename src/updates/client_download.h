#pragma once

#include <string>

#include "core/command.h"
#include "core/settings.h"
#include "updates/manifest.h"
#include "updates/remote_config.h"

namespace morvane {

// The entry's own url when it lies on the content host, else the configured or
// fallback pattern with every "{os}" and then every "{version}" filled in.
std::string client_download_address(const FileEntry& entry, const RemoteLauncherConfig& config,
                                    const Settings& settings);

// Downloads the client the update check named, verifies its SHA-256 digest and
// only then replaces "client.jar" and records the version in "manifest.json".
Status download_update(const UpdateInfo& info, EventSink* events, const Settings& settings,
                       const Folders& folders, std::shared_ptr<const DownloadStops> stops = {});

CommandAnswer download_update_command(const CommandCall& call, const CommandContext& context);

}  // namespace morvane
