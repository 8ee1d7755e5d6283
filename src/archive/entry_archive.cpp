#include "archive/entry_archive.h"

#include <limits>

namespace morvane {
namespace {

constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kEntrySignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint16_t kSizesAfterData = 0x0008;
constexpr std::uint16_t kVersion = 45;  // ZIP64
// Made on Unix, so the unpacking reads a file or folder from the mode.
constexpr std::uint16_t kMadeByUnix = (3 << 8) | kVersion;
constexpr std::uint32_t kFileAttributes = 0100644u << 16;
constexpr std::uint32_t kFolderAttributes = (040755u << 16) | 0x10;
constexpr std::uint64_t kOverflow = 0xFFFFFFFF;

void put(std::string& out, std::uint64_t value, int width) {
    for (int index = 0; index < width; ++index)
        out.push_back(static_cast<char>((value >> (8 * index)) & 0xFF));
}

std::uint32_t narrow32(std::uint64_t value) {
    return value >= kOverflow ? static_cast<std::uint32_t>(kOverflow) : static_cast<std::uint32_t>(value);
}

// The ZIP64 extra field holds, in this order, whichever of the values overflow.
std::string zip64_extra(std::initializer_list<std::uint64_t> values) {
    std::string fields;
    for (std::uint64_t value : values)
        if (value >= kOverflow) put(fields, value, 8);
    if (fields.empty()) return {};
    std::string extra;
    put(extra, 0x0001, 2);
    put(extra, fields.size(), 2);
    return extra + fields;
}

}  // namespace

Status EntryArchiveWriter::emit(std::string_view bytes) {
    m_written += bytes.size();
    return m_output(bytes);
}

std::string zip_local_header(const IndexEntry& entry) {
    const std::string local_extra = zip64_extra({entry.size, entry.compressed_size});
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

Status EntryArchiveWriter::begin(const IndexEntry& entry) {
    if (entry.name.size() > 0xFFFF) return make_error("entry name too long: " + entry.name);
    const std::uint16_t flags = entry.flags & ~kSizesAfterData;
    const std::uint64_t offset = m_written;
    const std::string header = zip_local_header(entry);

    const std::string extra = zip64_extra({entry.size, entry.compressed_size, offset});
    put(m_directory, kEntrySignature, 4);
    put(m_directory, kMadeByUnix, 2);
    put(m_directory, kVersion, 2);
    put(m_directory, flags, 2);
    put(m_directory, entry.method, 2);
    put(m_directory, 0, 4);
    put(m_directory, entry.crc32, 4);
    put(m_directory, narrow32(entry.compressed_size), 4);
    put(m_directory, narrow32(entry.size), 4);
    put(m_directory, entry.name.size(), 2);
    put(m_directory, extra.size(), 2);
    put(m_directory, 0, 2);  // comment
    put(m_directory, 0, 2);  // disk
    put(m_directory, 0, 2);  // internal attributes
    put(m_directory, entry.kind == IndexEntryKind::Folder ? kFolderAttributes : kFileAttributes, 4);
    put(m_directory, narrow32(offset), 4);
    m_directory += entry.name;
    m_directory += extra;
    ++m_count;
    return emit(header);
}

Status EntryArchiveWriter::data(std::string_view bytes) {
    return emit(bytes);
}

Status EntryArchiveWriter::finish() {
    const std::uint64_t directory_offset = m_written;
    MORVANE_TRY_STATUS(emit(m_directory));
    std::string end;
    const bool zip64 = m_count >= 0xFFFF || directory_offset >= kOverflow || m_directory.size() >= kOverflow;
    if (zip64) {
        const std::uint64_t zip64_end_offset = m_written;
        put(end, kZip64EndSignature, 4);
        put(end, 44, 8);  // the record's size after this field
        put(end, kMadeByUnix, 2);
        put(end, kVersion, 2);
        put(end, 0, 4);
        put(end, 0, 4);
        put(end, m_count, 8);
        put(end, m_count, 8);
        put(end, m_directory.size(), 8);
        put(end, directory_offset, 8);
        put(end, kZip64LocatorSignature, 4);
        put(end, 0, 4);
        put(end, zip64_end_offset, 8);
        put(end, 1, 4);
    }
    put(end, kEndSignature, 4);
    put(end, 0, 4);
    const std::uint64_t count = zip64 ? 0xFFFF : m_count;
    put(end, count, 2);
    put(end, count, 2);
    put(end, zip64 ? kOverflow : m_directory.size(), 4);
    put(end, zip64 ? kOverflow : directory_offset, 4);
    put(end, 0, 2);
    return emit(end);
}

}  // namespace morvane
