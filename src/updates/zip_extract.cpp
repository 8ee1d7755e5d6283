#include "updates/zip_extract.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "updates/entry_path.h"

namespace morvane {
namespace {

struct ArchiveFree {
    void operator()(archive* reader) const { archive_read_free(reader); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveFree>;

constexpr size_t kReadBlockSize = 1 << 20;

enum class EntryKind { Folder, File, Other };

UnpackFailure reader_failure(UnpackStage stage, archive* reader) {
    const char* text = archive_error_string(reader);
    return {stage, text != nullptr ? text : "Unknown archive error"};
}

// A folder is told by its name, as the archive's makers mean it. Of the rest only
// plain files are written: the cache never needs links, and writing one would let
// the archive point later entries anywhere.
EntryKind kind_of(archive_entry* entry, std::string_view name) {
    if (names_folder(name)) return EntryKind::Folder;
    return archive_entry_filetype(entry) == AE_IFREG ? EntryKind::File : EntryKind::Other;
}

// Zip entries have no holes, but a reader may still report a gap; it reads as zeros.
Status write_gap(platform::ReplacementFile& file, std::int64_t length) {
    static const std::vector<char> kZeros(64 * 1024, '\0');
    while (length > 0) {
        auto piece = static_cast<size_t>(std::min<std::int64_t>(length, static_cast<std::int64_t>(kZeros.size())));
        MORVANE_TRY_STATUS(file.write(std::string_view(kZeros.data(), piece)));
        length -= static_cast<std::int64_t>(piece);
    }
    return {};
}

std::optional<UnpackFailure> copy_entry(archive* reader, const std::vector<std::string>& path,
                                        platform::ConfinedFolder& target) {
    auto file = target.create_file(path);
    if (!file.ok()) return UnpackFailure{UnpackStage::Entry, file.error()};
    std::int64_t written = 0;
    for (;;) {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        int status = archive_read_data_block(reader, &block, &size, &offset);
        if (status == ARCHIVE_EOF) break;
        if (status < ARCHIVE_WARN) return reader_failure(UnpackStage::Entry, reader);
        Status copied = offset > written ? write_gap(*file, offset - written) : Status{};
        if (copied.ok()) copied = file->write(std::string_view(static_cast<const char*>(block), size));
        if (!copied.ok()) return UnpackFailure{UnpackStage::Entry, copied.error()};
        written = std::max(written, offset + static_cast<std::int64_t>(size));
    }
    if (auto committed = file->commit(); !committed.ok()) return UnpackFailure{UnpackStage::Entry, committed.error()};
    return std::nullopt;
}

std::optional<UnpackFailure> unpack_entry(archive* reader, archive_entry* entry, platform::ConfinedFolder& target) {
    const char* raw_name = archive_entry_pathname(entry);
    std::string_view name = raw_name != nullptr ? raw_name : "";
    auto path = safe_entry_path(name);
    if (!path) return std::nullopt;
    switch (kind_of(entry, name)) {
    case EntryKind::Folder:
        // A folder that cannot be made shows up when a file inside it cannot be created.
        (void)target.create_folders(*path);
        return std::nullopt;
    case EntryKind::File: return copy_entry(reader, *path, target);
    case EntryKind::Other: return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

std::optional<UnpackFailure> unpack_zip(const platform::UniqueFd& archive_file, platform::ConfinedFolder& target) {
    ArchiveReader reader(archive_read_new());
    if (!reader) return UnpackFailure{UnpackStage::Directory, "Out of memory"};
    // The seekable reader works from the central directory, as the archive's own
    // index, instead of trusting whatever local headers come first in the file.
    archive_read_support_format_zip_seekable(reader.get());
    if (archive_read_open_fd(reader.get(), archive_file.get(), kReadBlockSize) != ARCHIVE_OK)
        return reader_failure(UnpackStage::Directory, reader.get());
    for (bool first = true;; first = false) {
        archive_entry* entry = nullptr;
        int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) return std::nullopt;
        // The reader takes in the whole central directory with the first header.
        if (status < ARCHIVE_WARN) return reader_failure(first ? UnpackStage::Directory : UnpackStage::Entry, reader.get());
        if (auto failed = unpack_entry(reader.get(), entry, target)) return failed;
    }
}

}  // namespace morvane
