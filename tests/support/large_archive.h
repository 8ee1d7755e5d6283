#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

namespace morvane::testing {

// Writes a cache archive of any size at the speed of the disk: stored entries
// "data/N.bin" of `entry_bytes` each (the last one shorter), `total_bytes` of content
// in all, followed by a top-level "cache_version.txt" holding `version`. Nothing is
// compressed, so the archive is as large as what it unpacks to and passes every
// compression-ratio bound. The entries numbered in `changed` hold other bytes of the
// same size, as the next release of the same cache would.
void write_stored_cache_archive(const std::filesystem::path& file, std::uint64_t total_bytes,
                                const std::string& version,
                                std::uint64_t entry_bytes = std::uint64_t{64} << 20,
                                const std::set<int>& changed = {});

}  // namespace morvane::testing
