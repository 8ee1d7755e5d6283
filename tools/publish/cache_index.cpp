#include "cache_index.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "archive/entry_path.h"
#include "archive/zip_directory.h"
#include "crypto/sha256.h"
#include "platform/confined_folder.h"

namespace morvane::publish {
namespace {

using ArchivePtr = std::unique_ptr<archive, decltype(&archive_read_free)>;

constexpr std::size_t kBlock = std::size_t{1} << 20;
constexpr std::uint64_t kLocalHeaderSize = 30;
constexpr std::uint32_t kLocalSignature = 0x04034b50;

std::uint64_t little_endian(std::string_view bytes) {
    std::uint64_t value = 0;
    for (std::size_t index = bytes.size(); index-- > 0;)
        value = (value << 8) | static_cast<unsigned char>(bytes[index]);
    return value;
}

Result<std::string> digest_of_range(const platform::UniqueFd& file, std::uint64_t offset,
                                    std::uint64_t size) {
    Sha256 digest;
    std::string block;
    while (size > 0) {
        block.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size, kBlock)));
        if (!file.read_at(offset, block.data(), block.size())) return make_error("the archive is cut short");
        digest.update(block);
        offset += block.size();
        size -= block.size();
    }
    return digest.finish_hex();
}

// The data starts after the local header's own name and extra field, whose lengths may
// differ from the central directory's.
Result<std::uint64_t> data_offset_of(const platform::UniqueFd& file, const ZipDirectoryEntry& entry) {
    std::string header(kLocalHeaderSize, '\0');
    if (!file.read_at(entry.local_header_offset, header.data(), header.size()) ||
        little_endian(std::string_view(header).substr(0, 4)) != kLocalSignature)
        return make_error("entry " + entry.name + " has no local header where the directory places it");
    return entry.local_header_offset + kLocalHeaderSize +
           little_endian(std::string_view(header).substr(26, 2)) +
           little_endian(std::string_view(header).substr(28, 2));
}

Status reader_error(archive* reader, const std::string& name) {
    const char* text = archive_error_string(reader);
    return make_error("cannot read entry " + name + ": " + (text != nullptr ? text : "archive error"));
}

// The kind the launcher's unpacking gives the entry: a folder by its name, of the rest
// only plain files.
IndexEntryKind kind_of(archive_entry* entry, const std::string& name) {
    if (names_folder(name)) return IndexEntryKind::Folder;
    return archive_entry_filetype(entry) == AE_IFREG ? IndexEntryKind::File : IndexEntryKind::Other;
}

// Reads every entry's content through the same reader the launcher unpacks with, which
// takes the entries in the order of their data.
Status add_contents(const std::filesystem::path& path, std::vector<IndexEntry>& entries) {
    ArchivePtr reader(archive_read_new(), archive_read_free);
    archive_read_support_format_zip_seekable(reader.get());
    archive_read_set_format_option(reader.get(), "zip", "hdrcharset", "UTF-8");
    if (archive_read_open_filename(reader.get(), path.string().c_str(), kBlock) != ARCHIVE_OK)
        return reader_error(reader.get(), "directory");
    std::vector<char> block(kBlock);
    for (IndexEntry& indexed : entries) {
        archive_entry* entry = nullptr;
        if (archive_read_next_header(reader.get(), &entry) < ARCHIVE_WARN)
            return reader_error(reader.get(), indexed.name);
        const char* name = archive_entry_pathname(entry);
        if (name == nullptr || indexed.name != name)
            return make_error("entry " + indexed.name + " is not where the directory places it");
        indexed.kind = kind_of(entry, indexed.name);
        Sha256 digest;
        for (;;) {
            la_ssize_t got = archive_read_data(reader.get(), block.data(), block.size());
            if (got == 0) break;
            if (got < 0) return reader_error(reader.get(), indexed.name);
            digest.update(std::string_view(block.data(), static_cast<std::size_t>(got)));
        }
        indexed.sha256 = digest.finish_hex();
    }
    return {};
}

}  // namespace

Result<ArchiveIndex> index_archive(const std::filesystem::path& path) {
    auto folder =
        MORVANE_TRY(platform::ConfinedFolder::open(path.parent_path().empty() ? "." : path.parent_path()));
    const std::array<std::string, 1> name{path.filename().string()};
    auto file = MORVANE_TRY(folder.open_for_reading(name));
    ArchiveIndex index;
    index.archive_size = file.size().value_or(0);
    index.archive_sha256 = MORVANE_TRY(digest_of_range(file, 0, index.archive_size));
    auto directory = read_zip_directory(file);
    if (!directory) return make_error(path.string() + " has no readable ZIP central directory");
    std::stable_sort(directory->begin(), directory->end(), [](const auto& a, const auto& b) {
        return a.local_header_offset < b.local_header_offset;
    });
    for (const ZipDirectoryEntry& entry : *directory) {
        IndexEntry indexed;
        indexed.name = entry.name;
        indexed.method = entry.method;
        indexed.flags = entry.flags;
        indexed.crc32 = entry.crc32;
        indexed.header_offset = entry.local_header_offset;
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
    MORVANE_TRY_STATUS(add_contents(path, index.entries));
    return index;
}

}  // namespace morvane::publish
