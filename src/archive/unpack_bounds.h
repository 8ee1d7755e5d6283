#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/confined_folder.h"

namespace morvane {

// Where unpacking stopped: at the archive's central directory (missing, damaged or
// spanning several disks), at the archive's bounds (more entries or more bytes than
// allowed), or at one entry (unreadable, encrypted, an unsupported method, data that
// fails its checks, a file that could not be written), or at an entry whose stored
// bytes the caller's own check refused before any decoder saw them. `message` is the
// reader's, the system's or the check's own text, or the bound that was passed.
enum class UnpackStage { Directory, Bounds, Entry, Refused };
struct UnpackFailure {
    UnpackStage stage;
    std::string message;
};

struct UnpackLimits {
    std::uint64_t total_bytes;
    std::uint64_t entries;
    // No entry unpacks to more than this many times its compressed size, unless it stays
    // within small_entry_bytes: deflate never reaches it, while a bzip2 or zstd bomb
    // passes it a thousandfold.
    std::uint64_t compression_ratio = 2000;
    std::uint64_t small_entry_bytes = std::uint64_t{1} << 20;
};

// Generous for any cache the game ships, yet short of filling an ordinary disk.
inline constexpr UnpackLimits kArchiveLimits{.total_bytes = 16ull << 30, .entries = 1'000'000};

// The most an entry of this compressed size may unpack to.
std::uint64_t output_allowed(const UnpackLimits& limits, std::uint64_t compressed);
std::string too_large_text(const UnpackLimits& limits);
std::string ratio_text(std::string_view name, const UnpackLimits& limits, std::uint64_t compressed);

// An entry's sizes as the archive (or its index) states them, before any byte of it is read.
struct StatedEntry {
    std::string_view name;
    std::uint64_t compressed = 0;
    std::uint64_t uncompressed = 0;
};

// Holds the statements to the bounds, before anything is written: how many entries, how
// much they unpack to in all, how much each unpacks to for its compressed size, and
// whether their total fits on the target's disk (a disk whose free space cannot be
// read gets its say at the first write that fails).
std::optional<UnpackFailure> check_stated_entries(std::span<const StatedEntry> entries,
                                                  const UnpackLimits& limits,
                                                  const platform::ConfinedFolder& target);

}  // namespace morvane
