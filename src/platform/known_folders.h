#pragma once

#include <filesystem>
#include <optional>

namespace morvane::platform {

// The user's folders the launcher builds its own folders in. Each answers nothing
// when the system cannot tell, and the caller falls back as it sees fit.
std::optional<std::filesystem::path> roaming_app_data_dir();
std::optional<std::filesystem::path> local_app_data_dir();
std::optional<std::filesystem::path> profile_dir();

std::filesystem::path temp_dir();
std::filesystem::path current_executable();

}  // namespace morvane::platform
