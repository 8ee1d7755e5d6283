#include "archive/zip_contents.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/entry_path.h"
#include "platform/utf8_thread_locale.h"

namespace morvane {
namespace {

constexpr std::size_t kBlock = std::size_t{1} << 20;

Error reader_error(archive* reader, const std::string& name) {
    const char* text = archive_error_string(reader);
    return make_error("cannot read entry " + name + ": " + (text != nullptr ? text : "archive error"));
}

// A folder by its name, of the rest only plain files: as the unpacking tells them.
IndexEntryKind kind_of(archive_entry* entry, const std::string& name) {
    if (names_folder(name)) return IndexEntryKind::Folder;
    return archive_entry_filetype(entry) == AE_IFREG ? IndexEntryKind::File : IndexEntryKind::Other;
}

}  // namespace

Status read_zip_contents(const platform::UniqueFd& file, const ZipContentVisitor& visitor) {
    platform::Utf8ThreadLocale utf8_names;
    ArchiveReader reader(archive_read_new());
    if (!reader) return make_error("Out of memory");
    archive_read_support_format_zip_seekable(reader.get());
    archive_read_set_format_option(reader.get(), "zip", "hdrcharset", "UTF-8");
    if (!file.rewind() || archive_read_open_fd(reader.get(), file.get(), kBlock) != ARCHIVE_OK)
        return reader_error(reader.get(), "directory");
    std::vector<char> block(kBlock);
    for (;;) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) return {};
        const char* raw = status >= ARCHIVE_WARN ? archive_entry_pathname(entry) : nullptr;
        const std::string name = raw != nullptr ? raw : "";
        if (status < ARCHIVE_WARN) return reader_error(reader.get(), name);
        MORVANE_TRY_STATUS(visitor.begin(name, kind_of(entry, name)));
        for (;;) {
            const la_ssize_t got = archive_read_data(reader.get(), block.data(), block.size());
            if (got == 0) break;
            if (got < 0) return reader_error(reader.get(), name);
            MORVANE_TRY_STATUS(visitor.data(std::string_view(block.data(), static_cast<std::size_t>(got))));
        }
    }
}

}  // namespace morvane
