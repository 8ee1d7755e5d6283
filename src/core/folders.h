#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace morvane {

// Each call works the path out afresh and creates the folder with its parents;
// a failure to create is ignored here and shows up in the caller's own file operation.
std::filesystem::path roaming_launcher_dir();
std::filesystem::path local_launcher_dir();
std::filesystem::path game_dir();

std::filesystem::path config_path();
std::filesystem::path characters_path();
std::filesystem::path applied_version_path();

// The installed cache version, trimmed; empty when missing, unreadable or not UTF-8.
std::string read_cache_version();

// Stores the trimmed version as the whole file; failures are ignored.
void write_applied_version(std::string_view version);

}  // namespace morvane
