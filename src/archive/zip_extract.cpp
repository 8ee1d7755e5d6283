#include "archive/zip_extract.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/entry_path.h"
#include "archive/entry_unpacker.h"
#include "archive/file_committer.h"
#include "archive/zip_directory.h"
#include "archive/zip_entry_plan.h"
#include "archive/zip_overlap.h"
#include "core/block_pipeline.h"
#include "core/disk_space_text.h"
#include "core/text.h"
#include "platform/partial_file.h"
#include "platform/system_names.h"
#include "platform/utf8_thread_locale.h"
#include "platform/wide_name.h"

namespace morvane {
namespace {

constexpr size_t kReadBlockSize = 1 << 20;

// Some of the reader's texts end in a line feed, which a one-line message must not carry.
std::string reader_text(archive* reader) {
    const char* text = archive_error_string(reader);
    return text != nullptr ? std::string(trim(text)) : "Unknown archive error";
}

UnpackFailure reader_failure(UnpackStage stage, archive* reader) {
    return {stage, reader_text(reader)};
}

std::optional<UnpackFailure> open_reader(ArchiveReader& reader, const platform::UniqueFd& file) {
    reader.reset(archive_read_new());
    if (!reader) return UnpackFailure{UnpackStage::Directory, "Out of memory"};
    // The seekable reader works from the central directory, as the archive's own
    // index, instead of trusting whatever local headers come first in the file.
    archive_read_support_format_zip_seekable(reader.get());
    // Names without the archive's UTF-8 flag are read as UTF-8 too. On Windows, where no
    // locale is UTF-8, the reader then keeps every name in wide characters, from which
    // the UTF-8 form below comes whole.
    archive_read_set_format_option(reader.get(), "zip", "hdrcharset", "UTF-8");
    // The file is read twice, the second time from its start again.
    if (!file.rewind() || archive_read_open_fd(reader.get(), file.get(), kReadBlockSize) != ARCHIVE_OK)
        return reader_failure(UnpackStage::Directory, reader.get());
    return std::nullopt;
}

// Both sizes of each name as the directory states them, which the bounds were held
// to; a name stated twice gets the larger of each. A name the directory does not hold
// in these bytes is held to the whole archive's size instead, which no entry's data
// can pass, and to whatever its local header states.
class DirectorySizes {
public:
    DirectorySizes(const std::vector<ZipDirectoryEntry>& directory, std::uint64_t archive_size)
        : m_archive_size(archive_size) {
        for (const auto& entry : directory) {
            auto& sizes = m_sizes[entry.name];
            sizes.compressed = std::max(sizes.compressed, entry.compressed_size);
            sizes.uncompressed = std::max(sizes.uncompressed, entry.uncompressed_size);
        }
    }
    std::uint64_t compressed_of(const std::string& name) const {
        auto found = m_sizes.find(name);
        return found != m_sizes.end() ? std::min(found->second.compressed, m_archive_size) : m_archive_size;
    }
    std::optional<std::uint64_t> uncompressed_of(const std::string& name) const {
        auto found = m_sizes.find(name);
        if (found == m_sizes.end()) return std::nullopt;
        return found->second.uncompressed;
    }

private:
    struct Sizes {
        std::uint64_t compressed = 0;
        std::uint64_t uncompressed = 0;
    };
    std::map<std::string, Sizes> m_sizes;
    std::uint64_t m_archive_size;
};

// A folder is told by its name, as the archive's makers mean it. Of the rest only
// plain files are written: the cache never needs links, and writing one would let
// the archive point later entries anywhere.
IndexEntryKind kind_of(archive_entry* entry, std::string_view name) {
    if (names_folder(name)) return IndexEntryKind::Folder;
    return archive_entry_filetype(entry) == AE_IFREG ? IndexEntryKind::File : IndexEntryKind::Other;
}

// A name that is not UTF-8 comes with a warning and, on some systems, a stand-in with
// replacement characters that no file can be named after: it has no faithful place,
// so it is skipped like an unsafe one.
bool name_unreadable(archive* reader) {
    const char* warning = archive_error_string(reader);
    return warning != nullptr && std::string_view(warning).starts_with("Pathname cannot be converted");
}

// Goes through the headers as the reader states them too, which may differ from the
// directory's, so an archive past the bounds is refused before anything is written;
// answers what the reader met, or nothing when a header cannot be read (left for the
// unpacking to report when it gets there).
std::optional<UnpackFailure> survey_headers(const platform::UniqueFd& file, const UnpackLimits& limits,
                                            std::optional<std::vector<SurveyedEntry>>& survey) {
    ArchiveReader reader;
    if (auto failed = open_reader(reader, file)) return failed;
    std::vector<SurveyedEntry> met_entries;
    std::uint64_t total = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) {
            survey = std::move(met_entries);
            return std::nullopt;
        }
        if (status < ARCHIVE_WARN) return std::nullopt;
        if (met_entries.size() + 1 > limits.entries)
            return UnpackFailure{UnpackStage::Bounds,
                                 "Archive has too many entries: more than " + std::to_string(limits.entries)};
        SurveyedEntry met;
        if (!(status == ARCHIVE_WARN && name_unreadable(reader.get()))) {
            const wchar_t* wide_name = archive_entry_pathname_w(entry);
            if (wide_name != nullptr) met.name = platform::utf8_of_wide(wide_name);
        }
        met.kind = kind_of(entry, met.name.value_or(std::string()));
        if (archive_entry_size_is_set(entry)) {
            auto size = static_cast<std::uint64_t>(std::max<la_int64_t>(archive_entry_size(entry), 0));
            if (size > limits.total_bytes - total)
                return UnpackFailure{UnpackStage::Bounds, too_large_text(limits)};
            total += size;
            met.size = size;
        }
        met_entries.push_back(std::move(met));
    }
}

// Points the writer at one entry's file for as long as the entry is read. However the
// entry ends, the writer has written or given up everything of it before the file can
// be dropped or committed.
class WritingEntry {
public:
    WritingEntry(BlockPipeline& writer, platform::ReplacementFile*& target, platform::ReplacementFile& file)
        : m_writer(writer), m_target(target) {
        m_target = &file;
    }
    ~WritingEntry() {
        if (m_target == nullptr) return;
        try {
            (void)m_writer.flush();
        } catch (...) {
            // The entry has failed already; a writer that throws has stopped all the same.
        }
        m_target = nullptr;
    }
    WritingEntry(const WritingEntry&) = delete;
    WritingEntry& operator=(const WritingEntry&) = delete;

    // Everything pushed is in the file, or the writer's failure.
    Status finish() {
        Status flushed = m_writer.flush();
        m_target = nullptr;
        return flushed;
    }

private:
    BlockPipeline& m_writer;
    platform::ReplacementFile*& m_target;
};

class Unpacker {
public:
    Unpacker(archive* reader, platform::ConfinedFolder& target, const UnpackOptions& options,
             DirectorySizes sizes)
        : m_reader(reader), m_target(target), m_options(options), m_sizes(std::move(sizes)) {}

    std::optional<UnpackFailure> unpack_all() {
        auto failure = unpack_entries();
        // What was handed over before a failure is in place, as if each had been committed
        // before the next entry was read. A commit that failed came first in the archive's
        // order, so it is the one reported.
        if (auto committed = m_committer.wait(); !committed.ok())
            return UnpackFailure{UnpackStage::Entry, committed.error()};
        if (failure) return failure;
        // The files reach the disk together, before the one that vouches for them.
        if (m_options.sync == FileSystemSync::AtEnd)
            if (auto synced = m_target.sync_file_system(); !synced.ok())
                return UnpackFailure{UnpackStage::Entry, synced.error()};
        if (m_held_back)
            if (auto committed = m_held_back->commit(); !committed.ok())
                return UnpackFailure{UnpackStage::Entry, committed.error()};
        return std::nullopt;
    }

private:
    std::optional<UnpackFailure> unpack_entries() {
        for (bool first = true;; first = false) {
            archive_entry* entry = nullptr;
            int status = archive_read_next_header(m_reader, &entry);
            if (status == ARCHIVE_EOF) return std::nullopt;
            // The reader takes in the whole central directory with the first header.
            if (status < ARCHIVE_WARN)
                return reader_failure(first ? UnpackStage::Directory : UnpackStage::Entry, m_reader);
            if (status == ARCHIVE_WARN && name_unreadable(m_reader)) continue;
            if (auto failed = unpack_entry(entry)) return failed;
        }
    }

    std::optional<UnpackFailure> unpack_entry(archive_entry* entry) {
        // The name is taken in wide characters, which the reader holds whole on every
        // system (its UTF-8 form goes through the locale's encoding on Windows, which
        // loses what the code page lacks). One it could not read reads as empty, and an
        // empty name has no place to go.
        const wchar_t* wide_name = archive_entry_pathname_w(entry);
        const auto utf8_name = wide_name != nullptr ? platform::utf8_of_wide(wide_name) : std::nullopt;
        std::string_view name = utf8_name ? std::string_view(*utf8_name) : std::string_view();
        auto path = safe_entry_path(name);
        if (!path) return std::nullopt;
        switch (kind_of(entry, name)) {
            case IndexEntryKind::Folder:
                // A folder that cannot be made shows up when a file inside it cannot be created.
                (void)m_target.create_folders(*path);
                return std::nullopt;
            case IndexEntryKind::File:
                break;
            case IndexEntryKind::Other:
                return std::nullopt;
        }
        if (path->empty()) return std::nullopt;
        auto file = copy_entry(entry, *path, name);
        if (!file.ok()) return UnpackFailure{UnpackStage::Entry, file.error()};
        if (platform::same_file_path(*path, m_options.written_last)) {
            m_held_back.reset();
            m_held_back.emplace(std::move(file).value());
            return std::nullopt;
        }
        if (auto handed = m_committer.hand_over(std::move(file).value()); !handed.ok())
            return UnpackFailure{UnpackStage::Entry, handed.error()};
        return std::nullopt;
    }

    // Leaves the finished file uncommitted: only data that passed every check may
    // take the place of what is there.
    Result<platform::ReplacementFile> copy_entry(archive_entry* entry, platform::PathComponents path,
                                                 std::string_view name) {
        auto file = MORVANE_TRY(m_target.create_file(path));
        WritingEntry writing(m_writer, m_writing, file);
        // An entry writes no more than it stated, in the directory or in its local header,
        // nor past the archive's bound, so a lying header cannot fill the disk before its
        // size check comes round.
        const std::uint64_t remaining = m_options.limits.total_bytes - m_written;
        std::uint64_t allowed = remaining;
        std::string over_text = too_large_text(m_options.limits);
        if (auto stated = stated_size(entry, name); stated && *stated <= remaining) {
            allowed = *stated;
            over_text = "Archive entry larger than stated: " + std::string(name) + " holds more than " +
                        std::to_string(*stated) + " bytes";
        }
        const std::uint64_t compressed = m_sizes.compressed_of(std::string(name));
        if (output_allowed(m_options.limits, compressed) < allowed) {
            allowed = output_allowed(m_options.limits, compressed);
            over_text = ratio_text(name, m_options.limits, compressed);
        }
        std::uint64_t written = 0;
        for (;;) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            int status = archive_read_data_block(m_reader, &block, &size, &offset);
            if (status == ARCHIVE_EOF) break;
            // The reader only warns when the data fails its CRC or size check, yet such
            // data is damaged all the same.
            if (status != ARCHIVE_OK) return make_error(reader_text(m_reader));
            auto start = static_cast<std::uint64_t>(std::max<la_int64_t>(offset, 0));
            std::uint64_t gap = start > written ? start - written : 0;
            if (written + gap + size > allowed) return make_error(std::move(over_text));
            MORVANE_TRY_STATUS(push_gap(gap));
            MORVANE_TRY_STATUS(m_writer.push(std::string_view(static_cast<const char*>(block), size)));
            written += gap + size;
        }
        MORVANE_TRY_STATUS(writing.finish());
        m_written += written;
        return file;
    }

    // The smaller of the directory's size, which the bounds were checked against, and the
    // local header's.
    std::optional<std::uint64_t> stated_size(archive_entry* entry, std::string_view name) const {
        std::optional<std::uint64_t> stated = m_sizes.uncompressed_of(std::string(name));
        if (archive_entry_size_is_set(entry)) {
            auto local = static_cast<std::uint64_t>(std::max<la_int64_t>(archive_entry_size(entry), 0));
            stated = std::min(stated.value_or(local), local);
        }
        return stated;
    }

    // Zip entries have no holes, but a reader may still report a gap; it reads as zeros.
    Status push_gap(std::uint64_t length) {
        static const std::vector<char> kZeros(std::size_t{64} * 1024, '\0');
        while (length > 0) {
            auto piece = static_cast<size_t>(std::min<std::uint64_t>(length, kZeros.size()));
            MORVANE_TRY_STATUS(m_writer.push(std::string_view(kZeros.data(), piece)));
            length -= piece;
        }
        return {};
    }

    archive* m_reader;
    platform::ConfinedFolder& m_target;
    const UnpackOptions& m_options;
    DirectorySizes m_sizes;
    std::uint64_t m_written = 0;
    std::optional<platform::ReplacementFile> m_held_back;
    // Names the files beside the writing of the next; their data goes to the disk with
    // one sync of the file system at the end instead of two flushes per file.
    FileCommitter m_committer{platform::CommitDurability::AtNextSync};
    // The file the writer's blocks go to; set only while the writer has nothing in hand.
    platform::ReplacementFile* m_writing = nullptr;
    // Writes each entry's data beside the reading and checking of the next, in whole
    // aligned blocks however the reader's pieces fall, so kept files take the fastest way
    // to the disk. Declared last: its thread writes to m_writing until it is dropped.
    BlockPipeline m_writer{{[this](std::string_view block) { return m_writing->write(block); }}};
};

// Entries whose bytes lie plainly in the file are decoded several at a time.
std::optional<UnpackFailure> unpack_direct(std::vector<StoredEntry> entries, platform::ConfinedFolder& target,
                                           const UnpackOptions& options) {
    EntryUnpacker unpacker(target, {.limits = options.limits,
                                    .sync_at_end = options.sync == FileSystemSync::AtEnd,
                                    .written_last = options.written_last,
                                    .check_stored = {}});
    for (StoredEntry& entry : entries)
        if (unpacker.add(std::move(entry))) break;
    return unpacker.finish();
}

}  // namespace

std::optional<UnpackFailure> unpack_zip(const platform::UniqueFd& archive_file,
                                        platform::ConfinedFolder& target, const UnpackOptions& options) {
    // The reader converts names through the thread's locale; under UTF-8 they come out
    // as UTF-8, and one that is not valid UTF-8 comes out as no name at all.
    platform::Utf8ThreadLocale utf8_names;
    // A directory the launcher cannot read is a damaged archive, not one without bounds.
    const auto directory = read_zip_directory(archive_file);
    if (!directory.ok()) return UnpackFailure{UnpackStage::Directory, directory.error()};
    std::vector<StatedEntry> stated;
    stated.reserve(directory->size());
    for (const auto& entry : *directory)
        stated.push_back({entry.name, entry.compressed_size, entry.uncompressed_size});
    if (auto refused = check_stated_entries(stated, options.limits, target)) return refused;
    if (auto overlap = find_overlapping_entry(archive_file, *directory))
        return UnpackFailure{UnpackStage::Directory, std::move(*overlap)};
    std::optional<std::vector<SurveyedEntry>> survey;
    if (auto refused = survey_headers(archive_file, options.limits, survey)) return refused;
    if (auto direct = survey ? plan_direct_entries(archive_file, *directory, *survey) : std::nullopt)
        return unpack_direct(std::move(*direct), target, options);
    ArchiveReader reader;
    if (auto failed = open_reader(reader, archive_file)) return failed;
    DirectorySizes sizes(*directory, archive_file.size().value_or(UINT64_MAX));
    return Unpacker(reader.get(), target, options, std::move(sizes)).unpack_all();
}

}  // namespace morvane
