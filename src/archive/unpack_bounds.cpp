#include "archive/unpack_bounds.h"

#include <algorithm>
#include <climits>

#include "core/disk_space_text.h"
#include "core/text.h"
#include "platform/partial_file.h"

namespace morvane {

std::uint64_t output_allowed(const UnpackLimits& limits, std::uint64_t compressed) {
    if (compressed > UINT64_MAX / limits.compression_ratio) return UINT64_MAX;
    return std::max(compressed * limits.compression_ratio, limits.small_entry_bytes);
}

std::string too_large_text(const UnpackLimits& limits) {
    return "Archive too large: its entries unpack to more than " + std::to_string(limits.total_bytes) +
           " bytes";
}

std::string ratio_text(std::string_view name, const UnpackLimits& limits, std::uint64_t compressed) {
    return "Archive entry " + lossy_utf8(name) + " unpacks to more than " +
           std::to_string(limits.compression_ratio) + " times its compressed size of " +
           std::to_string(compressed) + " bytes";
}

std::optional<UnpackFailure> check_stated_entries(std::span<const StatedEntry> entries,
                                                  const UnpackLimits& limits,
                                                  const platform::ConfinedFolder& target) {
    if (entries.size() > limits.entries)
        return UnpackFailure{UnpackStage::Bounds,
                             "Archive has too many entries: more than " + std::to_string(limits.entries)};
    std::uint64_t total = 0;
    for (const auto& entry : entries) {
        if (entry.uncompressed > limits.total_bytes - total)
            return UnpackFailure{UnpackStage::Bounds, too_large_text(limits)};
        total += entry.uncompressed;
    }
    for (const auto& entry : entries)
        if (entry.uncompressed > output_allowed(limits, entry.compressed))
            return UnpackFailure{UnpackStage::Bounds, ratio_text(entry.name, limits, entry.compressed)};
    // A large archive fails before it fills the disk and leaves half a cache.
    auto free_space = platform::free_disk_space(target.root_path());
    if (!free_space.ok() || total <= *free_space) return std::nullopt;
    return UnpackFailure{UnpackStage::Bounds,
                         not_enough_disk_space_text(total, *free_space, target.root_path())};
}

}  // namespace morvane
