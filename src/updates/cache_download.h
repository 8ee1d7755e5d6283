#pragma once

#include "core/command.h"
#include "core/settings.h"
#include "updates/cache_delta.h"

namespace morvane {

// Brings the game folder to the published cache and logs the version now installed.
// With the archive's index, only the entries whose content the folder lacks are
// fetched (with Range requests) and unpacked; without one, or when the index cannot be
// used to the end, the whole archive is downloaded to "cache.zip" in the game folder,
// unpacked over the folder from the file and removed. The record of unpacked files
// vouches for files it saw unchanged, unless told to hash every file (a repair).
// The log line names what was done: "Cache updated to version {}" or "Cache repaired at
// version {}". `stops`, when given, lets cancel_download stop the whole archive's
// download.
Status update_cache(EventSink* events, const Settings& settings, const Folders& folders, RecordUse use,
                    std::shared_ptr<const DownloadStops> stops = {});

Status download_cache(EventSink* events, const Settings& settings, const Folders& folders,
                      std::shared_ptr<const DownloadStops> stops = {});
// The same, trusting nothing of the record: every file of the index is hashed, and what
// is missing or damaged is fetched again. Without an index the whole archive is.
Status repair_cache(EventSink* events, const Settings& settings, const Folders& folders,
                    std::shared_ptr<const DownloadStops> stops = {});

CommandAnswer download_cache_command(const CommandCall& call, const CommandContext& context);
CommandAnswer repair_cache_command(const CommandCall& call, const CommandContext& context);

}  // namespace morvane
