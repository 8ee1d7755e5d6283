#include "updates/archive_indexer.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "archive/zip_contents.h"
#include "archive/zip_directory.h"
#include "archive/zip_local_header.h"
#include "crypto/file_digest.h"
#include "crypto/sha256.h"

namespace morvane {
namespace {

constexpr std::size_t kBlock = std::size_t{1} << 20;

Result<std::string> digest_of_range(const platform::UniqueFd& file, std::uint64_t offset,
                                    std::uint64_t size) {
    auto digest = sha256_of_file_range(file, offset, size);
    if (!digest) return make_error("the archive is cut short");
    return std::move(*digest);
}

// The data starts after the local header's own name and extra field, whose lengths may
// differ from the central directory's.
Result<std::uint64_t> data_offset_of(const platform::UniqueFd& file, const ZipDirectoryEntry& entry) {
    const auto header = read_zip_local_header(file, entry.local_offset);
    if (!header)
        return make_error("entry " + entry.name + " has no local header where the directory places it");
    return header->data_offset;
}

// The entries' contents come in the order of their data, as the entries here do.
Status add_contents(const platform::UniqueFd& file, std::vector<IndexEntry>& entries) {
    std::size_t next = 0;
    Sha256 digest;
    auto finish_entry = [&] {
        if (next > 0) entries[next - 1].sha256 = digest.finish_hex();
        digest = Sha256();
    };
    MORVANE_TRY_STATUS(read_zip_contents(
        file, {.begin = [&](const std::string& name, IndexEntryKind kind) -> Status {
                   finish_entry();
                   if (next == entries.size() || entries[next].name != name)
                       return make_error("entry " + name + " is not where the directory places it");
                   entries[next++].kind = kind;
                   return {};
               },
               .data = [&](std::string_view bytes) -> Status {
                   digest.update(bytes);
                   return {};
               }}));
    finish_entry();
    if (next != entries.size()) return make_error("the archive holds entries its reader does not see");
    return {};
}

}  // namespace

Result<ArchiveIndex> index_archive(const platform::UniqueFd& file) {
    ArchiveIndex index;
    index.archive_size = file.size().value_or(0);
    index.archive_sha256 = MORVANE_TRY(digest_of_range(file, 0, index.archive_size));
    auto directory = read_zip_directory(file);
    if (!directory.ok()) return make_error("no readable ZIP central directory: " + directory.error());
    std::stable_sort(directory->begin(), directory->end(),
                     [](const auto& a, const auto& b) { return a.local_offset < b.local_offset; });
    for (const ZipDirectoryEntry& entry : *directory) {
        IndexEntry indexed;
        indexed.name = entry.name;
        indexed.method = entry.method;
        indexed.flags = entry.flags;
        indexed.crc32 = entry.crc32;
        indexed.header_offset = entry.local_offset;
        indexed.compressed_size = entry.compressed_size;
        indexed.size = entry.uncompressed_size;
        indexed.data_offset = MORVANE_TRY(data_offset_of(file, entry));
        if (indexed.data_offset > index.archive_size ||
            entry.compressed_size > index.archive_size - indexed.data_offset)
            return make_error("entry " + entry.name + " runs past the end of the archive");
        indexed.stored_sha256 =
            MORVANE_TRY(digest_of_range(file, indexed.data_offset, entry.compressed_size));
        index.entries.push_back(std::move(indexed));
    }
    MORVANE_TRY_STATUS(add_contents(file, index.entries));
    return index;
}

}  // namespace morvane
