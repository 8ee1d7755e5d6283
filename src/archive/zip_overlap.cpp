#include "archive/zip_overlap.h"

#include <algorithm>
#include <cstdint>
#include <numeric>

#include "archive/zip_local_header.h"
#include "core/text.h"

namespace morvane {
namespace {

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
    const auto header = read_zip_local_header(archive, entry.local_offset);
    const std::uint64_t data_offset =
        header ? header->data_offset : saturating_add(entry.local_offset, kZipLocalHeaderSize);
    return {entry.local_offset, saturating_add(data_offset, entry.compressed_size)};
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
