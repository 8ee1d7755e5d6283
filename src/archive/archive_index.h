#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "platform/result.h"

namespace morvane {

// What an entry of the archive is, as its maker marked it: only files and folders are
// ever unpacked.
enum class IndexEntryKind { File, Folder, Other };

// One entry of a ZIP archive as its index states it: enough to fetch its stored bytes
// alone (they lie at data_offset, compressed_size of them), to check them before they
// reach a decompressor, to rebuild its headers, and to tell whether a file on disk
// already holds its content.
struct IndexEntry {
    std::string name;
    IndexEntryKind kind = IndexEntryKind::File;
    std::uint16_t method = 0;
    std::uint16_t flags = 0;
    std::uint32_t crc32 = 0;
    std::uint64_t header_offset = 0;
    std::uint64_t data_offset = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t size = 0;
    std::string stored_sha256;  // of the compressed_size bytes at data_offset
    std::string sha256;         // of the unpacked content
};

// The index published beside an archive: the archive's own size and SHA-256, and its
// entries in the archive's order.
struct ArchiveIndex {
    std::uint64_t archive_size = 0;
    std::string archive_sha256;
    std::vector<IndexEntry> entries;
};

Json to_json(const ArchiveIndex& index);

// Reads an index and holds it to the archive it describes: every entry's bytes lie
// after its local header and within the archive, the digests are SHA-256 texts.
// Failure text: "Invalid cache index: {}".
Result<ArchiveIndex> parse_archive_index(std::string_view text);

}  // namespace morvane
