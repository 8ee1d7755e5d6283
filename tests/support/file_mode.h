#pragma once

#include <filesystem>
#include <string>

namespace morvane::testing {

// The permission bits of the path itself (never a link's target) in octal, as
// people write them, or "missing".
std::string mode_of(const std::filesystem::path& path);

}  // namespace morvane::testing
