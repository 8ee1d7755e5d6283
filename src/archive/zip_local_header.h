#pragma once

#include <cstdint>
#include <optional>

#include "platform/unique_fd.h"

namespace morvane {

// An entry's local header as it stands in the archive, which may differ from what the
// central directory states: its flags, method and 32-bit compressed size field (sizes
// that overflow or come after the data read as 0xFFFFFFFF or 0), and where its data
// begins, after its own name and extra field.
struct ZipLocalHeader {
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t compressed_size = 0;
    std::uint64_t data_offset = 0;
};

inline constexpr std::uint64_t kZipLocalHeaderSize = 30;

// The local header at the offset; nothing when it cannot be read or lacks its signature.
std::optional<ZipLocalHeader> read_zip_local_header(const platform::UniqueFd& archive, std::uint64_t offset);

}  // namespace morvane
