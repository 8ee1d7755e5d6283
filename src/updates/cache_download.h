#pragma once

#include "core/command.h"
#include "core/settings.h"

namespace morvane {

// Downloads the cache archive to "cache.zip" in the game folder, unpacks it over
// the folder from the file, removes it and logs the version now installed.
// `stops`, when given, lets cancel_download stop the download.
Status download_cache(EventSink* events, const Settings& settings, const Folders& folders,
                      std::shared_ptr<const DownloadStops> stops = {});

CommandAnswer download_cache_command(const CommandCall& call, const CommandContext& context);

}  // namespace morvane
