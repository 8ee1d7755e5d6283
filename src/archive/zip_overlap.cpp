#include "archive/zip_overlap.h"

#include <algorithm>
#include <cstdint>
#include <numeric>

#include "core/text.h"

namespace morvane {
namespace {

constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint64_t kLocalHeaderSize = 30;

struct Span {
    std::uint64_t start;
    std::uint64_t end;
};

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

// The local header's name and extra field may differ in length from the directory's;
// its data begins after its own. A header that does not read is only its fixed part:
// the entry fails when it is unpacked, and still may not lie inside another.
Span span_of(const platform::UniqueFd& archive, const ZipDirectoryEntry& entry) {
    char header[kLocalHeaderSize];
    std::uint64_t header_size = kLocalHeaderSize;
    auto field = [&header](std::size_t at) {
        return std::uint32_t{static_cast<unsigned char>(header[at])} |
               std::uint32_t{static_cast<unsigned char>(header[at + 1])} << 8;
    };
    if (archive.read_at(entry.local_offset, header, sizeof header) &&
        (field(0) | field(2) << 16) == kLocalSignature)
        header_size += field(26) + field(28);
    return {entry.local_offset,
            saturating_add(entry.local_offset, saturating_add(header_size, entry.compressed_size))};
}

}  // namespace

std::optional<std::string> find_overlapping_entry(const platform::UniqueFd& archive,
                                                  const std::vector<ZipDirectoryEntry>& directory) {
    std::vector<Span> spans;
    spans.reserve(directory.size());
    for (const auto& entry : directory) spans.push_back(span_of(archive, entry));
    std::vector<std::size_t> order(directory.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::ranges::stable_sort(order, {}, [&spans](std::size_t index) { return spans[index].start; });
    // In the order of their offsets, an entry must begin where every earlier one has ended.
    std::optional<std::size_t> furthest;
    for (std::size_t index : order) {
        if (furthest && spans[index].start < spans[*furthest].end)
            return "Archive entry " + lossy_utf8(directory[index].name) + " overlaps the data of " +
                   lossy_utf8(directory[*furthest].name);
        if (!furthest || spans[index].end > spans[*furthest].end) furthest = index;
    }
    return std::nullopt;
}

}  // namespace morvane
