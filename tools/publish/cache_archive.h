#pragma once

#include <filesystem>
#include <string>

#include "platform/result.h"

namespace morvane::publish {

// Writes a ZIP archive of every file and folder below `folder` (names relative to
// it, folders ending in "/") with "cache_version.txt" holding `version` first.
// Symbolic links in the folder are refused rather than followed.
Status write_cache_archive(const std::filesystem::path& folder, const std::string& version,
                           const std::filesystem::path& target);

}  // namespace morvane::publish
