#include "archive/zip_directory.h"

#include <algorithm>
#include <string_view>

namespace morvane {
namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kEntrySignature = 0x02014b50;
constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kZip64EndSize = 56;
constexpr std::size_t kEntryFixedSize = 46;
constexpr std::size_t kLongestComment = 0xFFFF;
// A directory larger than this is refused by the entry bound long before it could matter.
constexpr std::uint64_t kLongestDirectory = std::uint64_t{1} << 30;

// Little-endian fields at fixed places of a record.
class Fields {
public:
    explicit Fields(std::string_view bytes) : m_bytes(bytes) {}
    std::uint64_t at(std::size_t offset, std::size_t width) const {
        std::uint64_t value = 0;
        for (std::size_t index = width; index-- > 0;)
            value = (value << 8) | static_cast<unsigned char>(m_bytes[offset + index]);
        return value;
    }

private:
    std::string_view m_bytes;
};

struct DirectoryPlace {
    std::uint64_t offset;
    std::uint64_t size;
    std::uint64_t entries;
};

std::optional<std::string> read(const platform::UniqueFd& file, std::uint64_t offset, std::uint64_t size) {
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (!file.read_at(offset, bytes.data(), bytes.size())) return std::nullopt;
    return bytes;
}

// The last end record in the file's tail, which may be followed by a comment.
std::optional<std::uint64_t> find_end_record(const platform::UniqueFd& file, std::uint64_t file_size) {
    if (file_size < kEndRecordSize) return std::nullopt;
    const std::uint64_t tail_size = std::min<std::uint64_t>(file_size, kEndRecordSize + kLongestComment);
    auto tail = read(file, file_size - tail_size, tail_size);
    if (!tail) return std::nullopt;
    for (std::size_t start = tail->size() - kEndRecordSize + 1; start-- > 0;)
        if (Fields(*tail).at(start, 4) == kEndSignature) return file_size - tail_size + start;
    return std::nullopt;
}

Error unrecognized() {
    return make_error("Unrecognized archive format");
}

// The ZIP64 end record, when a locator before the end record points at one; a writer
// that filled the plain fields to the brim without one meant the plain values.
Result<std::optional<DirectoryPlace>> zip64_place(const platform::UniqueFd& file, std::uint64_t end_offset) {
    if (end_offset < kZip64LocatorSize) return std::optional<DirectoryPlace>();
    auto locator = read(file, end_offset - kZip64LocatorSize, kZip64LocatorSize);
    if (!locator || Fields(*locator).at(0, 4) != kZip64LocatorSignature)
        return std::optional<DirectoryPlace>();
    auto record = read(file, Fields(*locator).at(8, 8), kZip64EndSize);
    if (!record || Fields(*record).at(0, 4) != kZip64EndSignature)
        return make_error("Invalid ZIP64 end of central directory record");
    Fields end(*record);
    return std::optional<DirectoryPlace>(DirectoryPlace{end.at(48, 8), end.at(40, 8), end.at(32, 8)});
}

Result<DirectoryPlace> directory_place(const platform::UniqueFd& file) {
    auto file_size = file.size();
    if (!file_size) return unrecognized();
    auto end_offset = find_end_record(file, *file_size);
    if (!end_offset) return unrecognized();
    auto record = read(file, *end_offset, kEndRecordSize);
    if (!record) return unrecognized();
    Fields end(*record);
    DirectoryPlace place{end.at(16, 4), end.at(12, 4), end.at(10, 2)};
    if (place.entries == 0xFFFF || place.size == 0xFFFFFFFF || place.offset == 0xFFFFFFFF)
        return MORVANE_TRY(zip64_place(file, *end_offset)).value_or(place);
    return place;
}

// Overflowing fields are stated in the ZIP64 extra field, each only when its plain
// field overflows, in this order.
void apply_zip64_fields(std::string_view extra, ZipDirectoryEntry& entry) {
    std::uint64_t* const fields[] = {&entry.uncompressed_size, &entry.compressed_size, &entry.local_offset};
    for (std::size_t at = 0; at + 4 <= extra.size();) {
        Fields header(extra.substr(at));
        const auto id = header.at(0, 2);
        const auto length = static_cast<std::size_t>(header.at(2, 2));
        if (at + 4 + length > extra.size()) return;
        if (id == 0x0001) {
            Fields values(extra.substr(at + 4, length));
            std::size_t next = 0;
            for (std::uint64_t* field : fields) {
                if (*field != 0xFFFFFFFF || next + 8 > length) continue;
                *field = values.at(next, 8);
                next += 8;
            }
            return;
        }
        at += 4 + length;
    }
}

}  // namespace

Result<std::vector<ZipDirectoryEntry>> read_zip_directory(const platform::UniqueFd& archive) {
    auto place = MORVANE_TRY(directory_place(archive));
    if (place.size > kLongestDirectory) return make_error("Central directory too large");
    auto directory = read(archive, place.offset, place.size);
    if (!directory) return make_error("Central directory lies outside the archive");
    std::vector<ZipDirectoryEntry> entries;
    std::string_view rest = *directory;
    for (std::uint64_t index = 0; index < place.entries; ++index) {
        if (rest.empty())
            return make_error("Central directory holds fewer entries than its end record states");
        if (rest.size() < kEntryFixedSize || Fields(rest).at(0, 4) != kEntrySignature)
            return make_error("Invalid central directory signature");
        Fields fixed(rest);
        const auto name_length = static_cast<std::size_t>(fixed.at(28, 2));
        const auto extra_length = static_cast<std::size_t>(fixed.at(30, 2));
        const auto comment_length = static_cast<std::size_t>(fixed.at(32, 2));
        const std::size_t record_size = kEntryFixedSize + name_length + extra_length + comment_length;
        if (rest.size() < record_size) return make_error("Truncated central directory entry");
        ZipDirectoryEntry entry{.name = std::string(rest.substr(kEntryFixedSize, name_length)),
                                .compressed_size = fixed.at(20, 4),
                                .uncompressed_size = fixed.at(24, 4),
                                .local_offset = fixed.at(42, 4),
                                .method = static_cast<std::uint16_t>(fixed.at(10, 2)),
                                .flags = static_cast<std::uint16_t>(fixed.at(8, 2)),
                                .crc32 = static_cast<std::uint32_t>(fixed.at(16, 4)),
                                .external_attributes = static_cast<std::uint32_t>(fixed.at(38, 4)),
                                .version_made_by = static_cast<std::uint16_t>(fixed.at(4, 2))};
        apply_zip64_fields(rest.substr(kEntryFixedSize + name_length, extra_length), entry);
        entries.push_back(std::move(entry));
        rest.remove_prefix(record_size);
    }
    // Entries past the count would reach another reader without ever meeting the bounds.
    if (!rest.empty()) return make_error("Central directory holds more entries than its end record states");
    return entries;
}

}  // namespace morvane
