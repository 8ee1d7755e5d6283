#include "archive/archive_index.h"

#include <array>
#include <limits>
#include <utility>

#include "core/record_reader.h"

namespace morvane {
namespace {

// A local header is at least this long before the entry's name and extra field.
constexpr std::uint64_t kLocalHeaderSize = 30;

constexpr std::array<std::pair<IndexEntryKind, std::string_view>, 3> kKindNames{{
    {IndexEntryKind::File, "file"},
    {IndexEntryKind::Folder, "folder"},
    {IndexEntryKind::Other, "other"},
}};

std::string_view kind_name(IndexEntryKind kind) {
    for (const auto& [known, name] : kKindNames)
        if (known == kind) return name;
    return "other";
}

bool is_sha256_text(std::string_view text) {
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

Result<IndexEntryKind> kind_of(const std::string& name) {
    for (const auto& [known, known_name] : kKindNames)
        if (name == known_name) return known;
    return make_error("unknown entry kind \"" + name + "\"");
}

}  // namespace

// Found by the reader of the entry list.
Status read_value(const Json& value, IndexEntry& entry);
Status read_value(const Json& value, IndexEntry& entry) {
    std::uint64_t method = 0;
    std::uint64_t flags = 0;
    std::uint64_t crc32 = 0;
    std::string kind;
    MORVANE_TRY_STATUS(RecordReader("IndexEntry")
                           .required("name", entry.name)
                           .required("kind", kind)
                           .required("method", method)
                           .required("flags", flags)
                           .required("crc32", crc32)
                           .required("headerOffset", entry.header_offset)
                           .required("dataOffset", entry.data_offset)
                           .required("compressedSize", entry.compressed_size)
                           .required("size", entry.size)
                           .required("storedSha256", entry.stored_sha256)
                           .required("sha256", entry.sha256)
                           .read(value));
    entry.kind = MORVANE_TRY(kind_of(kind));
    if (method > 0xFFFF || flags > 0xFFFF || crc32 > 0xFFFFFFFF)
        return make_error("entry " + entry.name + " has a field out of range");
    entry.method = static_cast<std::uint16_t>(method);
    entry.flags = static_cast<std::uint16_t>(flags);
    entry.crc32 = static_cast<std::uint32_t>(crc32);
    return {};
}

namespace {

Status check_entry(const IndexEntry& entry, std::uint64_t archive_size) {
    const auto out_of_place = [&] { return make_error("entry " + entry.name + " lies outside the archive"); };
    if (entry.header_offset > archive_size || archive_size - entry.header_offset < kLocalHeaderSize)
        return out_of_place();
    if (entry.data_offset < entry.header_offset + kLocalHeaderSize + entry.name.size()) return out_of_place();
    if (entry.data_offset > archive_size || entry.compressed_size > archive_size - entry.data_offset)
        return out_of_place();
    if (!is_sha256_text(entry.stored_sha256) || !is_sha256_text(entry.sha256))
        return make_error("entry " + entry.name + " has a malformed SHA-256");
    return {};
}

Result<ArchiveIndex> read_index(std::string_view text) {
    auto json = MORVANE_TRY(parse_json(text));
    ArchiveIndex index;
    Json archive;
    MORVANE_TRY_STATUS(RecordReader("ArchiveIndex")
                           .required("archive", archive)
                           .required("entries", index.entries)
                           .read(json));
    MORVANE_TRY_STATUS(RecordReader("IndexedArchive")
                           .required("size", index.archive_size)
                           .required("sha256", index.archive_sha256)
                           .read(archive));
    if (!is_sha256_text(index.archive_sha256)) return make_error("the archive's SHA-256 is malformed");
    for (const IndexEntry& entry : index.entries) MORVANE_TRY_STATUS(check_entry(entry, index.archive_size));
    return index;
}

}  // namespace

Json to_json(const ArchiveIndex& index) {
    Json entries = Json::array();
    for (const IndexEntry& entry : index.entries)
        entries.push_back(Json{{"name", entry.name},
                               {"kind", kind_name(entry.kind)},
                               {"method", entry.method},
                               {"flags", entry.flags},
                               {"crc32", entry.crc32},
                               {"headerOffset", entry.header_offset},
                               {"dataOffset", entry.data_offset},
                               {"compressedSize", entry.compressed_size},
                               {"size", entry.size},
                               {"storedSha256", entry.stored_sha256},
                               {"sha256", entry.sha256}});
    return Json{{"archive", Json{{"size", index.archive_size}, {"sha256", index.archive_sha256}}},
                {"entries", std::move(entries)}};
}

Result<ArchiveIndex> parse_archive_index(std::string_view text) {
    auto index = read_index(text);
    if (!index.ok()) return make_error("Invalid cache index: " + index.error());
    return index;
}

}  // namespace morvane
