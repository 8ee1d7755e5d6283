#include "core/disk_space_text.h"

namespace morvane {
namespace {

std::string whole_mib(std::uint64_t bytes, bool round_up) {
    constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
    return std::to_string(bytes / kMiB + (round_up && bytes % kMiB != 0 ? 1 : 0)) + " MiB";
}

}  // namespace

std::string not_enough_disk_space_text(std::uint64_t needed, std::uint64_t free,
                                       const std::filesystem::path& folder) {
    return "not enough disk space (" + whole_mib(needed, true) + " needed, " + whole_mib(free, false) +
           " free in " + folder.string() + ")";
}

}  // namespace morvane
