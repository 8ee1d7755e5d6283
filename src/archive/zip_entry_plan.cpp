#include "archive/zip_entry_plan.h"

#include <algorithm>
#include <array>

#include "archive/zip_local_header.h"

namespace morvane {
namespace {

constexpr std::uint16_t kEncrypted = 0x0001;
constexpr std::uint16_t kStrongEncryption = 0x0040;
constexpr std::uint16_t kSizesAfterData = 0x0008;
constexpr std::uint64_t kOverflow = 0xFFFFFFFF;
// Stored, deflate, bzip2, LZMA, zstd, xz: what the reader decodes.
constexpr std::array<std::uint16_t, 6> kDecodedMethods{0, 8, 12, 14, 93, 95};

// The entry with the smaller of its sizes and where its data starts, when its local
// header agrees with the directory.
std::optional<StoredEntry> direct_entry(const platform::UniqueFd& file, std::uint64_t file_size,
                                        const ZipDirectoryEntry& stated, const SurveyedEntry& met) {
    if ((stated.flags & (kEncrypted | kStrongEncryption)) != 0) return std::nullopt;
    if (std::ranges::find(kDecodedMethods, stated.method) == kDecodedMethods.end()) return std::nullopt;
    const auto header = read_zip_local_header(file, stated.local_offset);
    if (!header || header->method != stated.method || (header->flags & (kEncrypted | kStrongEncryption)) != 0)
        return std::nullopt;
    std::uint64_t size = stated.uncompressed_size;
    if ((header->flags & kSizesAfterData) == 0 && header->compressed_size != kOverflow &&
        header->compressed_size != stated.compressed_size)
        return std::nullopt;
    if (met.size) size = std::min(size, *met.size);
    StoredEntry entry;
    entry.entry.name = stated.name;
    entry.entry.kind = met.kind;
    entry.entry.method = stated.method;
    entry.entry.flags = stated.flags;
    entry.entry.crc32 = stated.crc32;
    entry.entry.header_offset = stated.local_offset;
    entry.entry.data_offset = header->data_offset;
    entry.entry.compressed_size = stated.compressed_size;
    entry.entry.size = size;
    if (entry.entry.data_offset > file_size || stated.compressed_size > file_size - entry.entry.data_offset)
        return std::nullopt;
    entry.offset = entry.entry.data_offset;
    return entry;
}

}  // namespace

std::optional<std::vector<StoredEntry>> plan_direct_entries(const platform::UniqueFd& file,
                                                            std::vector<ZipDirectoryEntry> directory,
                                                            const std::vector<SurveyedEntry>& survey) {
    if (directory.size() != survey.size()) return std::nullopt;
    const auto file_size = file.size();
    if (!file_size) return std::nullopt;
    std::stable_sort(directory.begin(), directory.end(),
                     [](const auto& a, const auto& b) { return a.local_offset < b.local_offset; });
    // Borrowed: the caller keeps the file open for as long as the entries are read.
    const std::shared_ptr<const platform::UniqueFd> shared(std::shared_ptr<void>(), &file);
    std::vector<StoredEntry> entries;
    entries.reserve(directory.size());
    for (std::size_t index = 0; index < directory.size(); ++index) {
        const SurveyedEntry& met = survey[index];
        if (met.name && *met.name != directory[index].name) return std::nullopt;
        auto entry = direct_entry(file, *file_size, directory[index], met);
        if (!entry) return std::nullopt;
        if (!met.name) continue;  // the reader skips a name it cannot convert
        entry->file = shared;
        entries.push_back(std::move(*entry));
    }
    return entries;
}

}  // namespace morvane
