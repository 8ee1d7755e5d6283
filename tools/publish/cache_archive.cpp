/*
 * Packs a folder tree into a ZIP through libarchive. The tree is first listed and sorted, then the
 * version file and the entries are written in turn, with one file's content in memory at a time so
 * that its size is known before its header goes out. A failed step returns early and the smart
 * pointer frees the archive handle; a partly written target is left for the caller to delete.
 */
#include "cache_archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace morvane::publish {
namespace {

using ArchivePtr = std::unique_ptr<archive, decltype(&archive_write_free)>;
using EntryPtr = std::unique_ptr<archive_entry, decltype(&archive_entry_free)>;

// libarchive may have no text for a failure, and building a string from a null pointer is
// undefined.
Error archive_error(archive* handle) {
    const char* text = archive_error_string(handle);
    return make_error(text ? text : "archive error");
}

enum class EntryKind { File, Folder };

Status add_entry(archive* handle, const std::string& name, const std::string& content, EntryKind kind) {
    const bool is_folder = kind == EntryKind::Folder;
    EntryPtr entry(archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname_utf8(entry.get(), name.c_str());
    archive_entry_set_filetype(entry.get(), is_folder ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(entry.get(), is_folder ? 0755 : 0644);
    archive_entry_set_size(entry.get(), is_folder ? 0 : static_cast<la_int64_t>(content.size()));
    // Anything but ARCHIVE_OK counts as a failure, warnings included.
    if (archive_write_header(handle, entry.get()) != ARCHIVE_OK) return archive_error(handle);
    if (!is_folder && !content.empty() &&
        archive_write_data(handle, content.data(), content.size()) != static_cast<la_ssize_t>(content.size()))
        return archive_error(handle);
    return {};
}

Result<std::string> read_whole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return make_error("cannot read " + path.string());
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

Status write_cache_archive(const std::filesystem::path& folder, const std::string& version,
                           const std::filesystem::path& target) {
    std::vector<std::filesystem::directory_entry> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_symlink()) return make_error("refusing symbolic link " + entry.path().string());
        entries.push_back(entry);
    }
    // Directory iteration order is unspecified; sorting gives the same tree the same entry order,
    // with a folder ahead of what lies in it.
    std::sort(entries.begin(), entries.end());

    ArchivePtr handle(archive_write_new(), archive_write_free);
    archive_write_set_format_zip(handle.get());
    // Names go in as UTF-8 with the archive's UTF-8 flag, whatever the locale the tool
    // runs in: without the flag a reader takes the bytes in a code page of its own.
    archive_write_set_options(handle.get(), "zip:compression=deflate,zip:hdrcharset=UTF-8");
    if (archive_write_open_filename(handle.get(), target.c_str()) != ARCHIVE_OK)
        return archive_error(handle.get());
    MORVANE_TRY_STATUS(add_entry(handle.get(), "cache_version.txt", version, EntryKind::File));
    for (const auto& entry : entries) {
        std::string name = std::filesystem::relative(entry.path(), folder).generic_string();
        // Only the file at the top is skipped, since the generated one above took its name;
        // "sub/cache_version.txt" has another relative name and is packed.
        if (name == "cache_version.txt") continue;
        if (entry.is_directory()) {
            MORVANE_TRY_STATUS(add_entry(handle.get(), name + "/", "", EntryKind::Folder));
            continue;
        }
        auto content = MORVANE_TRY(read_whole(entry.path()));
        MORVANE_TRY_STATUS(add_entry(handle.get(), name, content, EntryKind::File));
    }
    // The ZIP central directory is written on close, so this result must be checked; the pointer's
    // deleter would discard it.
    if (archive_write_close(handle.get()) != ARCHIVE_OK) return archive_error(handle.get());
    return {};
}

}  // namespace morvane::publish
