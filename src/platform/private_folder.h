#pragma once

#include <filesystem>

#include "platform/result.h"

namespace morvane::platform {

// Makes sure the folder exists, is a real folder (not a link), belongs to the
// current user and cannot be written by anyone else, creating it with owner-only
// access when missing. A shared temporary folder is where other users could plant
// or swap files between a check and their use; this refuses such a folder.
Status ensure_private_folder(const std::filesystem::path& folder);

}  // namespace morvane::platform
