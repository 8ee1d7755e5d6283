#include "archive/entry_archive.h"

#include <cstdint>

namespace morvane {
namespace {

constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint16_t kSizesAfterData = 0x0008;
constexpr std::uint16_t kVersion = 45;  // ZIP64
constexpr std::uint64_t kOverflow = 0xFFFFFFFF;

void put(std::string& out, std::uint64_t value, int width) {
    for (int index = 0; index < width; ++index)
        out.push_back(static_cast<char>((value >> (8 * index)) & 0xFF));
}

// A local header's ZIP64 field holds both sizes, the uncompressed first, once either
// overflows: a reader takes each 32-bit field that overflows from it in that order.
std::string zip64_extra(std::uint64_t size, std::uint64_t compressed) {
    if (size < kOverflow && compressed < kOverflow) return {};
    std::string fields;
    put(fields, size, 8);
    put(fields, compressed, 8);
    std::string extra;
    put(extra, 0x0001, 2);
    put(extra, fields.size(), 2);
    return extra + fields;
}

}  // namespace

std::string zip_local_header(const IndexEntry& entry) {
    const std::string local_extra = zip64_extra(entry.size, entry.compressed_size);
    std::string header;
    put(header, kLocalSignature, 4);
    put(header, kVersion, 2);
    put(header, entry.flags & ~kSizesAfterData, 2);
    put(header, entry.method, 2);
    put(header, 0, 4);  // time and date: the files get the time they are written
    put(header, entry.crc32, 4);
    put(header, local_extra.empty() ? entry.compressed_size : kOverflow, 4);
    put(header, local_extra.empty() ? entry.size : kOverflow, 4);
    put(header, entry.name.size(), 2);
    put(header, local_extra.size(), 2);
    header += entry.name;
    header += local_extra;
    return header;
}

}  // namespace morvane
