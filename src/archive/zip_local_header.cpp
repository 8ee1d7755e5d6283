#include "archive/zip_local_header.h"

namespace morvane {

std::optional<ZipLocalHeader> read_zip_local_header(const platform::UniqueFd& archive, std::uint64_t offset) {
    unsigned char header[kZipLocalHeaderSize];
    if (!archive.read_at(offset, reinterpret_cast<char*>(header), sizeof header)) return std::nullopt;
    auto field = [&header](std::size_t at, int width) {
        std::uint32_t value = 0;
        for (int index = width; index-- > 0;) value = (value << 8) | header[at + index];
        return value;
    };
    if (field(0, 4) != 0x04034b50) return std::nullopt;
    return ZipLocalHeader{.flags = static_cast<std::uint16_t>(field(6, 2)),
                          .method = static_cast<std::uint16_t>(field(8, 2)),
                          .compressed_size = field(18, 4),
                          .data_offset = offset + kZipLocalHeaderSize + field(26, 2) + field(28, 2)};
}

}  // namespace morvane
