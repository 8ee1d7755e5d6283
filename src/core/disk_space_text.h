#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace morvane {

// "not enough disk space (N MiB needed, M MiB free in FOLDER)": what is needed rounded
// up and what is free rounded down, so the two never read as equal when they are not.
std::string not_enough_disk_space_text(std::uint64_t needed, std::uint64_t free,
                                       const std::filesystem::path& folder);

}  // namespace morvane
