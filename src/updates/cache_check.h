#pragma once

#include <string>

#include "core/command.h"
#include "core/settings.h"

namespace morvane {

struct CacheUpdateInfo {
    bool update_available = false;
    std::string current_version;
    std::string latest_version;
};

Json to_json(const CacheUpdateInfo& info);

// The installed cache version: "cache_version.txt" in the game folder, which only the
// unpacked archive writes, trimmed; empty when missing, unreadable or not UTF-8.
std::string read_cache_version(const Folders& folders);

// Compares the published cache version text with "cache_version.txt" in the game folder.
Result<CacheUpdateInfo> check_cache_updates(const Settings& settings, const Folders& folders);

CommandAnswer check_cache_updates_command(const CommandCall& call, const CommandContext& context);

}  // namespace morvane
