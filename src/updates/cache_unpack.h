#pragma once

#include <array>
#include <string>

#include "archive/zip_extract.h"
#include "platform/confined_folder.h"
#include "platform/result.h"

namespace morvane {

// "cache.zip" in the game folder, where an archive to unpack is kept until it is.
const std::array<std::string, 1>& cache_archive_path();

// Unpacks "cache.zip" of the game folder over the folder, "cache_version.txt" last.
// Failures: "Failed to open cache.zip: {}", "Invalid cache.zip: {}", or the entry's own
// text.
Status unpack_cache_archive(platform::ConfinedFolder& game_folder);

}  // namespace morvane
