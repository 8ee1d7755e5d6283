#include "archive/entry_unpacker.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "archive/archive_reader.h"
#include "archive/entry_archive.h"
#include "archive/entry_path.h"
#include "core/text.h"
#include "platform/system_names.h"

namespace morvane {

struct EntryUnpacker::Slot {
    StoredEntry stored;
    enum class State { Waiting, Working, Done } state = State::Waiting;
    std::optional<UnpackFailure> failure;
    std::optional<platform::ReplacementFile> file;
    bool written_last = false;
};

namespace {

constexpr std::size_t kReadBlock = std::size_t{1} << 20;

// Hands the reader the rebuilt local header, then the entry's stored bytes.
struct EntrySource {
    std::string header;
    const StoredEntry& stored;
    std::vector<char>& buffer;
    bool header_given = false;
    std::uint64_t given = 0;
};

la_ssize_t read_entry_source(archive* reader, void* data, const void** block) {
    auto& source = *static_cast<EntrySource*>(data);
    if (!source.header_given) {
        source.header_given = true;
        *block = source.header.data();
        return static_cast<la_ssize_t>(source.header.size());
    }
    const StoredEntry& stored = source.stored;
    const std::uint64_t total =
        stored.file ? stored.entry.compressed_size
                    : std::min<std::uint64_t>(stored.entry.compressed_size, stored.memory.size());
    if (source.given >= total) return 0;
    if (!stored.file) {
        *block = stored.memory.data() + source.given;
        const std::uint64_t piece = total - source.given;
        source.given = total;
        return static_cast<la_ssize_t>(piece);
    }
    const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(total - source.given, kReadBlock));
    if (!stored.file->read_at(stored.offset + source.given, source.buffer.data(), piece)) {
        archive_set_error(reader, EIO, "Truncated ZIP file data");
        return -1;
    }
    source.given += piece;
    *block = source.buffer.data();
    return static_cast<la_ssize_t>(piece);
}

// The decoded content goes to the file; it may write no more than the entry stated
// nor than its compressed size allows, so a lying size cannot fill the disk.
Status copy_content(const StoredEntry& stored, const UnpackLimits& limits, std::vector<char>& buffer,
                    platform::ReplacementFile& file) {
    const IndexEntry& entry = stored.entry;
    // No archive holds a longer name; only an index can state one.
    if (entry.name.size() > 0xFFFF)
        return make_error("Archive entry name too long: " + lossy_utf8(entry.name));
    EntrySource source{zip_local_header(entry), stored, buffer};
    ArchiveReader reader(archive_read_new());
    if (!reader) return make_error("Out of memory");
    archive_read_support_format_zip_streamable(reader.get());
    if (archive_read_open(reader.get(), &source, nullptr, read_entry_source, nullptr) != ARCHIVE_OK)
        return make_error(reader_text(reader.get()));
    archive_entry* header = nullptr;
    if (archive_read_next_header(reader.get(), &header) < ARCHIVE_WARN)
        return make_error(reader_text(reader.get()));
    std::uint64_t allowed = entry.size;
    std::string over_text = "Archive entry larger than stated: " + entry.name + " holds more than " +
                            std::to_string(entry.size) + " bytes";
    if (output_allowed(limits, entry.compressed_size) < allowed) {
        allowed = output_allowed(limits, entry.compressed_size);
        over_text = ratio_text(entry.name, limits, entry.compressed_size);
    }
    std::uint64_t written = 0;
    for (;;) {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        int status = archive_read_data_block(reader.get(), &block, &size, &offset);
        if (status == ARCHIVE_EOF) return {};
        // The reader only warns when the data fails its CRC or size check, yet such
        // data is damaged all the same.
        if (status != ARCHIVE_OK) return make_error(reader_text(reader.get()));
        if (written + size > allowed) return make_error(std::move(over_text));
        MORVANE_TRY_STATUS(file.write(std::string_view(static_cast<const char*>(block), size)));
        written += size;
    }
}

}  // namespace

EntryUnpacker::EntryUnpacker(platform::ConfinedFolder& target, EntryUnpackOptions options)
    : m_target(target), m_options(std::move(options)) {
    const unsigned cores = std::thread::hardware_concurrency();
    // Four keep the disk busy; each thread more costs its own stack and heap arena of
    // address space, which a launcher held to a small address space cannot spare.
    const unsigned workers = std::clamp(cores, 2u, 4u);
    try {
        for (unsigned index = 0; index < workers; ++index)
            m_workers.emplace_back([this, folder = m_target.another_handle()]() mutable { work(folder); });
    } catch (...) {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_changed.notify_all();
        for (auto& worker : m_workers) worker.join();
        throw;
    }
}

EntryUnpacker::~EntryUnpacker() {
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    for (auto& worker : m_workers) worker.join();
}

bool EntryUnpacker::room_for(std::size_t bytes) const {
    if (m_slots.size() >= kMaxInHand) return false;
    return m_held_bytes == 0 || m_held_bytes + bytes <= kMaxHeldBytes;
}

std::optional<UnpackFailure> EntryUnpacker::add(StoredEntry stored) {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_failure || room_for(stored.memory.size()); });
    if (m_failure) return m_failure;
    auto slot = std::make_unique<Slot>();
    // The bounds hold over every entry taken: one past them fails in its place, after
    // the entries before it.
    if (++m_entries > m_options.limits.entries) {
        slot->failure = UnpackFailure{UnpackStage::Bounds, "Archive has too many entries: more than " +
                                                               std::to_string(m_options.limits.entries)};
    } else if (stored.entry.size > m_options.limits.total_bytes - m_reserved) {
        slot->failure = UnpackFailure{UnpackStage::Bounds, too_large_text(m_options.limits)};
    } else {
        m_reserved += stored.entry.size;
    }
    if (slot->failure) {
        slot->state = Slot::State::Done;
    } else {
        m_held_bytes += stored.memory.size();
        slot->stored = std::move(stored);
    }
    m_slots.push_back(std::move(slot));
    settle_locked();
    m_changed.notify_all();
    return std::nullopt;
}

void EntryUnpacker::work(platform::ConfinedFolder folder) {
    std::vector<char> buffer(kReadBlock);
    std::unique_lock lock(m_mutex);
    for (;;) {
        Slot* slot = nullptr;
        m_changed.wait(lock, [&] {
            if (m_stopping) return true;
            auto waiting = std::find_if(m_slots.begin(), m_slots.end(),
                                        [](const auto& each) { return each->state == Slot::State::Waiting; });
            slot = waiting != m_slots.end() ? waiting->get() : nullptr;
            return slot != nullptr;
        });
        if (m_stopping) return;
        slot->state = Slot::State::Working;
        // After a failure nothing later takes its name, so nothing later is unpacked.
        if (!m_failure) {
            lock.unlock();
            unpack_slot(*slot, folder, buffer);
            lock.lock();
        }
        m_held_bytes -= slot->stored.memory.size();
        slot->stored = {};
        slot->state = Slot::State::Done;
        settle_locked();
        m_changed.notify_all();
    }
}

// Runs beside the other workers, outside the lock.
void EntryUnpacker::unpack_slot(Slot& slot, platform::ConfinedFolder& folder, std::vector<char>& buffer) {
    if (m_options.check_stored)
        if (auto checked = m_options.check_stored(slot.stored); !checked.ok()) {
            slot.failure = UnpackFailure{UnpackStage::Refused, checked.error()};
            return;
        }
    const IndexEntry& entry = slot.stored.entry;
    auto path = safe_entry_path(entry.name);
    if (!path) return;
    if (names_folder(entry.name) || entry.kind == IndexEntryKind::Folder) {
        // A folder that cannot be made shows up when a file inside it cannot be created.
        (void)folder.create_folders(*path);
        return;
    }
    if (path->empty() || entry.kind != IndexEntryKind::File) return;
    auto file = folder.create_file(*path);
    if (!file.ok()) {
        slot.failure = UnpackFailure{UnpackStage::Entry, file.error()};
        return;
    }
    Status copied = copy_content(slot.stored, m_options.limits, buffer, *file);
    // Each worker starts its own files on their way to the disk.
    if (copied.ok()) copied = file->prepare_for_sync();
    if (!copied.ok()) {
        slot.failure = UnpackFailure{UnpackStage::Entry, copied.error()};
        return;
    }
    slot.written_last = platform::same_file_path(*path, m_options.written_last);
    slot.file.emplace(std::move(file).value());
}

// Commits the finished entries at the front, in the order they were added.
void EntryUnpacker::settle_locked() {
    while (!m_slots.empty() && m_slots.front()->state == Slot::State::Done) {
        std::unique_ptr<Slot> slot = std::move(m_slots.front());
        m_slots.pop_front();
        if (m_failure) continue;
        if (slot->failure) {
            m_failure = std::move(slot->failure);
        } else if (slot->file && slot->written_last) {
            m_held_back.reset();
            m_held_back.emplace(std::move(*slot->file));
        } else if (slot->file) {
            if (auto handed = m_committer.hand_over(std::move(*slot->file)); !handed.ok())
                m_failure = UnpackFailure{UnpackStage::Entry, handed.error()};
        }
    }
}

std::optional<UnpackFailure> EntryUnpacker::failure() {
    const std::lock_guard lock(m_mutex);
    return m_failure;
}

std::optional<UnpackFailure> EntryUnpacker::finish(UnpackEnd end) {
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_slots.empty(); });
    }
    // What was handed over before a failure is in place; a commit that failed came
    // first in the entries' order, so it is the one answered.
    if (auto committed = m_committer.wait(); !committed.ok())
        return UnpackFailure{UnpackStage::Entry, committed.error()};
    if (m_failure) return m_failure;
    if (end == UnpackEnd::Abandoned) {
        m_held_back.reset();
        return std::nullopt;
    }
    if (m_options.sync_at_end)
        if (auto synced = m_target.sync_file_system(); !synced.ok())
            return UnpackFailure{UnpackStage::Entry, synced.error()};
    if (m_held_back) {
        Status committed = m_held_back->commit();
        m_held_back.reset();
        if (!committed.ok()) return UnpackFailure{UnpackStage::Entry, committed.error()};
    }
    return std::nullopt;
}

}  // namespace morvane
