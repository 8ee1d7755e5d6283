#include "updates/cache_entries_update.h"

#include <array>
#include <chrono>
#include <future>

#include "archive/entry_archive.h"
#include "archive/entry_path.h"
#include "crypto/sha256.h"
#include "download/download_progress.h"
#include "download/span_download.h"
#include "platform/partial_file.h"
#include "updates/cache_record.h"
#include "updates/cache_unpack.h"
#include "updates/span_plan.h"

namespace morvane {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kProgressInterval = std::chrono::milliseconds(100);

// Progress over every request of the update: the bytes to fetch are the total.
class FetchProgress {
public:
    FetchProgress(EventSink* events, std::uint64_t total, const std::string& label)
        : m_events(events), m_total(total), m_label(label) {
        emit_download_progress(m_events, 0, m_total, m_start, m_label);
    }
    void add(std::uint64_t bytes) {
        m_received += bytes;
        const auto now = Clock::now();
        if (now - m_last < kProgressInterval) return;
        m_last = now;
        emit_download_progress(m_events, m_received, m_total, m_start, m_label);
    }
    void finish() {
        const std::uint64_t final_size = std::max(m_total, m_received);
        emit_download_progress(m_events, final_size, final_size, m_start, m_label);
    }

private:
    EventSink* m_events;
    std::uint64_t m_total;
    const std::string& m_label;
    std::uint64_t m_received = 0;
    Clock::time_point m_start = Clock::now();
    Clock::time_point m_last = m_start;
};

// How one batch ended when it did not fail.
enum class BatchEnd { Fetched, NotServed, Damaged };

// Takes a batch's span as it arrives: the bytes of each entry go into the entry
// archive, hashed on the way, and the bytes between entries are dropped. An entry whose
// stored bytes differ from the index stops the request: its archive is never unpacked.
class BatchReceiver {
public:
    BatchReceiver(const SpanBatch& batch, EntryArchiveWriter& writer, FetchProgress& progress)
        : m_batch(batch), m_writer(writer), m_progress(progress) {}

    // Entries without stored bytes have nothing to fetch.
    Status write_empty_entries() {
        static const std::string kEmptyDigest = sha256_hex("");
        for (const IndexEntry* entry : m_batch.entries) {
            if (entry->compressed_size != 0) continue;
            if (entry->stored_sha256 != kEmptyDigest) return damaged(*entry);
            MORVANE_TRY_STATUS(m_writer.begin(*entry));
        }
        return {};
    }

    Status take(std::uint64_t offset, std::string_view bytes) {
        m_progress.add(bytes.size());
        while (!bytes.empty()) {
            skip_empty_entries();
            if (m_next == m_batch.entries.size()) return {};
            const IndexEntry& entry = *m_batch.entries[m_next];
            if (offset < entry.data_offset) {
                const auto gap = static_cast<std::size_t>(
                    std::min<std::uint64_t>(entry.data_offset - offset, bytes.size()));
                offset += gap;
                bytes.remove_prefix(gap);
                continue;
            }
            if (offset == entry.data_offset) {
                MORVANE_TRY_STATUS(m_writer.begin(entry));
                m_digest = Sha256();
            }
            const auto piece = static_cast<std::size_t>(
                std::min<std::uint64_t>(entry.data_offset + entry.compressed_size - offset, bytes.size()));
            m_digest.update(bytes.substr(0, piece));
            MORVANE_TRY_STATUS(m_writer.data(bytes.substr(0, piece)));
            offset += piece;
            bytes.remove_prefix(piece);
            if (offset == entry.data_offset + entry.compressed_size) {
                if (m_digest.finish_hex() != entry.stored_sha256) return damaged(entry);
                ++m_next;
            }
        }
        return {};
    }

    const IndexEntry* damaged_entry() const { return m_damaged; }

private:
    void skip_empty_entries() {
        while (m_next < m_batch.entries.size() && m_batch.entries[m_next]->compressed_size == 0) ++m_next;
    }

    Error damaged(const IndexEntry& entry) {
        m_damaged = &entry;
        return make_error("the stored bytes of " + entry.name + " differ from the index");
    }

    const SpanBatch& m_batch;
    EntryArchiveWriter& m_writer;
    FetchProgress& m_progress;
    std::size_t m_next = 0;
    Sha256 m_digest;
    const IndexEntry* m_damaged = nullptr;
};

// Why an answer that is no failure still cannot be used, if it cannot.
std::optional<std::string> unusable(SpanAnswer answer, const std::string& address) {
    switch (answer) {
        case SpanAnswer::Sent:
            return std::nullopt;
        case SpanAnswer::WholeFile:
            return "the server answered a Range request for " + address + " with the whole file";
        case SpanAnswer::OtherLength:
            return "the archive at " + address + " is not the one its index describes";
    }
    return std::nullopt;
}

// Fetches the batch into "cache.zip" in the game folder, an archive of its entries
// alone, left there for the unpacking.
Result<BatchEnd> fetch_batch(const EntriesUpdate& update, const SpanBatch& batch, const std::string& name,
                             FetchProgress& progress, std::string& why) {
    auto partial =
        platform::PartialFile::create(update.folders.game_dir(), name, platform::Durability::Transient);
    if (!partial.ok()) return make_error("Failed to save cache.zip: " + partial.error());
    EntryArchiveWriter writer([&](std::string_view bytes) -> Status {
        if (auto written = partial->write(bytes); !written.ok())
            return make_error("Failed to save cache.zip: " + written.error());
        return {};
    });
    BatchReceiver receiver(batch, writer, progress);
    Result<SpanAnswer> answer = SpanAnswer::Sent;
    if (auto written = receiver.write_empty_entries(); !written.ok())
        answer = std::move(written).take_error();
    else
        answer = download_span(
            update.client, update.archive_address, batch.span, update.index.archive_size,
            [&](std::uint64_t offset, std::string_view bytes) { return receiver.take(offset, bytes); });
    if (const IndexEntry* damaged = receiver.damaged_entry()) {
        why = "the stored bytes of " + damaged->name + " differ from the index";
        return BatchEnd::Damaged;
    }
    if (!answer.ok()) return std::move(answer).take_error();
    if (auto reason = unusable(*answer, update.archive_address)) {
        why = std::move(*reason);
        return BatchEnd::NotServed;
    }
    MORVANE_TRY_STATUS(writer.finish());
    if (auto saved = partial->commit(); !saved.ok())
        return make_error("Failed to save cache.zip: " + saved.error());
    return BatchEnd::Fetched;
}

// The record learns each unpacked file as it is now, with the content the index gives it.
void record_batch(const SpanBatch& batch, platform::ConfinedFolder& game_folder, CacheRecord& record) {
    for (const IndexEntry* entry : batch.entries) {
        auto name = recorded_path(*entry);
        if (!name) continue;
        auto file = game_folder.open_for_reading(*safe_entry_path(entry->name));
        auto stamp = file.ok() ? file->stamp() : std::nullopt;
        if (stamp && stamp->size == entry->size)
            record.set(*name, {*stamp, entry->sha256});
        else
            record.forget(*name);
    }
}

void create_folders(const CacheDelta& delta, platform::ConfinedFolder& game_folder) {
    for (const IndexEntry* entry : delta.folders)
        if (auto path = safe_entry_path(entry->name); path && !path->empty())
            // A folder that cannot be made shows up when a file inside it cannot be created.
            (void)game_folder.create_folders(*path);
}

// Unpacks one batch beside the fetching of the next, in the order they were fetched.
class BatchUnpacker {
public:
    BatchUnpacker(platform::ConfinedFolder& game_folder, CacheRecord& record)
        : m_game_folder(game_folder), m_record(record) {}
    ~BatchUnpacker() { (void)wait(); }
    BatchUnpacker(const BatchUnpacker&) = delete;
    BatchUnpacker& operator=(const BatchUnpacker&) = delete;

    // The file system is synced after the last batch only: its sync makes every earlier
    // batch durable too, before the version file, which comes alone and last.
    void start(const SpanBatch& batch, const std::string& name, FileSystemSync sync) {
        m_batch = &batch;
        m_running = std::async(std::launch::async, [this, name, sync] {
            auto unpacked = unpack_cache_archive(m_game_folder, name, sync);
            if (unpacked.ok()) (void)m_game_folder.remove_file(std::array<std::string, 1>{name});
            return unpacked;
        });
    }

    // The running batch's outcome; the record learns its files once it is in place.
    Status wait() {
        if (!m_running.valid()) return {};
        Status unpacked = m_running.get();
        if (unpacked.ok()) record_batch(*m_batch, m_game_folder, m_record);
        return unpacked;
    }

private:
    platform::ConfinedFolder& m_game_folder;
    CacheRecord& m_record;
    const SpanBatch* m_batch = nullptr;
    std::future<Status> m_running;
};

// Two names for the batches' archives, so that one is fetched while the other unpacks.
const std::string& batch_archive_name(std::size_t batch) {
    static const std::array<std::string, 2> kNames{"cache.zip", "cache.next.zip"};
    return kNames[batch % 2];
}

Result<EntriesOutcome> fetch_and_unpack(const EntriesUpdate& update, const std::vector<SpanBatch>& batches,
                                        platform::ConfinedFolder& game_folder, CacheRecord& record,
                                        FetchProgress& progress) {
    BatchUnpacker unpacker(game_folder, record);
    for (std::size_t at = 0; at < batches.size(); ++at) {
        std::string why;
        auto fetched = fetch_batch(update, batches[at], batch_archive_name(at), progress, why);
        // What came before in the archive's order is reported first.
        MORVANE_TRY_STATUS(unpacker.wait());
        if (!fetched.ok()) return std::move(fetched).take_error();
        if (*fetched != BatchEnd::Fetched) return EntriesOutcome{EntriesOutcome::Kind::FallBack, why};
        const bool last = at + 1 == batches.size();
        unpacker.start(batches[at], batch_archive_name(at),
                       last ? FileSystemSync::AtEnd : FileSystemSync::LeftToCaller);
    }
    MORVANE_TRY_STATUS(unpacker.wait());
    return EntriesOutcome{};
}

}  // namespace

Result<EntriesOutcome> update_cache_entries(const EntriesUpdate& update,
                                            platform::ConfinedFolder& game_folder) {
    CacheRecord record = CacheRecord::read(update.folders);
    const CacheDelta delta = compare_with_game_folder(update.index, game_folder, record, update.record_use);
    create_folders(delta, game_folder);
    FetchProgress progress(update.events, delta.bytes, update.label);
    auto outcome = fetch_and_unpack(update, plan_span_batches(delta.files), game_folder, record, progress);
    if (outcome.ok() && outcome->kind == EntriesOutcome::Kind::Updated)
        progress.finish();
    else
        // The last batch's sync never came: the record may claim only what is on the disk.
        (void)game_folder.sync_file_system();
    // The record only spares hashing: without it the next update hashes the files.
    (void)record.write(update.folders);
    return outcome;
}

}  // namespace morvane
