#pragma once

#include <filesystem>

namespace morvane {

// Each call works the path out afresh and creates the folder with its parents;
// a failure to create is ignored here and shows up in the caller's own file operation.
std::filesystem::path roaming_launcher_dir();
std::filesystem::path local_launcher_dir();
std::filesystem::path game_dir();

std::filesystem::path config_path();
std::filesystem::path characters_path();

}  // namespace morvane
