#include "updates/cache_entries_update.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>

#include "archive/entry_path.h"
#include "archive/entry_unpacker.h"
#include "crypto/file_digest.h"
#include "crypto/sha256.h"
#include "download/download.h"
#include "download/download_progress.h"
#include "download/span_download.h"
#include "platform/partial_file.h"
#include "updates/cache_record.h"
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

// Entries up to this size are held in memory until their digest is checked; a larger
// one waits in a file of its own beside the game's files.
constexpr std::uint64_t kHeldInMemory = std::uint64_t{8} << 20;

// Takes the stored bytes of the entries a request brings as they arrive: each entry's
// bytes are held and handed whole to the unpacker, whose workers check them against the
// index (check_stored_bytes) before any decoder sees them. The bytes between entries
// are dropped.
class EntryStream {
public:
    EntryStream(EntryUnpacker& unpacker, FetchProgress& progress, const Folders& folders)
        : m_unpacker(unpacker), m_progress(progress), m_folders(folders) {}

    // The entries the next answer brings, in the order of their data.
    void expect(std::vector<const IndexEntry*> entries) {
        m_expected = std::move(entries);
        m_next = 0;
        m_receiving = false;
    }

    // Entries without stored bytes have nothing to fetch.
    Status add_empty(const std::vector<const IndexEntry*>& entries) {
        for (const IndexEntry* entry : entries) {
            if (entry->compressed_size != 0) continue;
            StoredEntry stored;
            stored.entry = *entry;
            MORVANE_TRY_STATUS(hand_over(*entry, std::move(stored)));
        }
        return {};
    }

    Status take(std::uint64_t offset, std::string_view bytes) {
        while (!bytes.empty()) {
            skip_passed(offset);
            if (m_next == m_expected.size()) return {};
            const IndexEntry& entry = *m_expected[m_next];
            if (offset < entry.data_offset) {
                const auto gap = static_cast<std::size_t>(
                    std::min<std::uint64_t>(entry.data_offset - offset, bytes.size()));
                offset += gap;
                bytes.remove_prefix(gap);
                continue;
            }
            if (!m_receiving) MORVANE_TRY_STATUS(begin(entry));
            const auto piece = static_cast<std::size_t>(
                std::min<std::uint64_t>(entry.data_offset + entry.compressed_size - offset, bytes.size()));
            MORVANE_TRY_STATUS(hold(bytes.substr(0, piece)));
            offset += piece;
            bytes.remove_prefix(piece);
            if (offset == entry.data_offset + entry.compressed_size) MORVANE_TRY_STATUS(end(entry));
        }
        return {};
    }

    // A new run of bytes starts (a part of a multipart answer, in the server's order): an
    // entry the last run cut short is dropped, and the entries are looked through again.
    void run_starts() {
        m_receiving = false;
        m_spill.reset();
        m_next = 0;
    }

    // Whether every entry expected arrived whole.
    bool all_arrived() const {
        return std::ranges::all_of(m_expected,
                                   [&](const IndexEntry* entry) { return m_arrived.contains(entry); });
    }
    bool arrived(const IndexEntry* entry) const { return m_arrived.contains(entry); }

private:
    // Past entries that arrived before, have no bytes, or start before the bytes now
    // coming (which only an index placing entries inside one another makes happen: such
    // an entry is left for a request of its own).
    void skip_passed(std::uint64_t offset) {
        while (m_next < m_expected.size() && !m_receiving) {
            const IndexEntry& entry = *m_expected[m_next];
            if (!m_arrived.contains(&entry) && entry.compressed_size != 0 && offset <= entry.data_offset)
                break;
            ++m_next;
        }
    }

    Status begin(const IndexEntry& entry) {
        m_receiving = true;
        m_held = StoredEntry();
        m_held.entry = entry;
        m_spill.reset();
        if (entry.compressed_size <= kHeldInMemory) {
            m_held.memory.reserve(static_cast<std::size_t>(entry.compressed_size));
            return {};
        }
        auto spill = platform::PartialFile::create(m_folders.game_dir(), "cache.entry",
                                                   platform::Durability::Transient);
        if (!spill.ok()) return make_error("Failed to save cache.zip: " + spill.error());
        m_spill = std::make_shared<platform::PartialFile>(std::move(spill).value());
        return {};
    }

    Status hold(std::string_view bytes) {
        m_progress.add(bytes.size());
        if (!m_spill) {
            m_held.memory.append(bytes);
            return {};
        }
        if (auto written = m_spill->write(bytes); !written.ok())
            return make_error("Failed to save cache.zip: " + written.error());
        return {};
    }

    Status end(const IndexEntry& entry) {
        m_receiving = false;
        ++m_next;
        if (m_spill) {
            // The spilled file lives until the unpacker has read it, then goes.
            m_held.file = std::shared_ptr<const platform::UniqueFd>(m_spill, &m_spill->descriptor());
            m_held.offset = 0;
            m_spill.reset();
        }
        return hand_over(entry, std::move(m_held));
    }

    Status hand_over(const IndexEntry& entry, StoredEntry stored) {
        // The unpacker's failure is what its finish() answers.
        if (auto failed = m_unpacker.add(std::move(stored))) return make_error(failed->message);
        m_arrived.insert(&entry);
        return {};
    }

    EntryUnpacker& m_unpacker;
    FetchProgress& m_progress;
    const Folders& m_folders;
    std::vector<const IndexEntry*> m_expected;
    std::set<const IndexEntry*> m_arrived;
    std::size_t m_next = 0;
    bool m_receiving = false;
    StoredEntry m_held;
    std::shared_ptr<platform::PartialFile> m_spill;
};

// Why an answer that is no failure still cannot be used, if it cannot.
std::optional<std::string> unusable(SpanAnswer answer, const std::string& address) {
    if (answer == SpanAnswer::OtherLength)
        return "the archive at " + address + " is not the one its index describes";
    return std::nullopt;
}

std::vector<const IndexEntry*> by_data_offset(std::vector<const IndexEntry*> entries) {
    std::ranges::stable_sort(entries, {}, &IndexEntry::data_offset);
    return entries;
}

// Batches asked for in one request, as a multi-range request where there are several.
constexpr std::size_t kBatchesPerRequest = 64;

// How one request ended when it did not fail.
enum class RequestEnd { Fetched, NotServed, TooManyRanges };

// Fetches the batches' spans in one request. A server that answers a request for one
// span with the whole file brings every entry still missing, in one answer; one that
// answers a request for several spans so (or with fewer than asked) is asked for them one
// by one instead.
Result<RequestEnd> fetch_batches(const EntriesUpdate& update, const std::vector<const SpanBatch*>& batches,
                                 const std::vector<const IndexEntry*>& missing, EntryStream& stream,
                                 bool& whole_file, std::string& why) {
    std::vector<ByteSpan> spans;
    std::vector<const IndexEntry*> expected;
    for (const SpanBatch* batch : batches) {
        spans.push_back(batch->span);
        expected.insert(expected.end(), batch->entries.begin(), batch->entries.end());
    }
    stream.expect(by_data_offset(std::move(expected)));
    const SpanRules rules{
        .redirect_check = {},
        .watch = [&]() -> Status {
            if (update.stops && update.stops->stopped_since(update.stops_noted))
                return make_error(kDownloadCancelled);
            return {};
        },
        .stall_timeout = update.stall_timeout,
        .time_limit =
            std::max(std::chrono::duration_cast<std::chrono::milliseconds>(update.deadline - Clock::now()),
                     std::chrono::milliseconds(1)),
        .on_whole_file =
            [&] {
                whole_file = true;
                stream.expect(by_data_offset(missing));
            },
        .on_run = [&](std::uint64_t) { stream.run_starts(); },
        .take_whole_file = batches.size() == 1};
    auto answer = download_spans(
        update.client, update.archive_address, std::move(spans), update.index.archive_size,
        [&](std::uint64_t offset, std::string_view bytes) { return stream.take(offset, bytes); }, rules);
    if (!answer.ok()) {
        if (update.stops && update.stops->stopped_since(update.stops_noted))
            return make_error(kDownloadCancelled);
        return std::move(answer).take_error();
    }
    if (auto reason = unusable(*answer, update.archive_address)) {
        why = std::move(*reason);
        return RequestEnd::NotServed;
    }
    if (batches.size() > 1 &&
        (*answer == SpanAnswer::WholeFile || *answer == SpanAnswer::FewerSpans || !stream.all_arrived()))
        return RequestEnd::TooManyRanges;
    if (!stream.all_arrived()) {
        why = "the index places entries inside one another";
        return RequestEnd::NotServed;
    }
    return RequestEnd::Fetched;
}

void create_folders(const CacheDelta& delta, platform::ConfinedFolder& game_folder) {
    for (const IndexEntry* entry : delta.folders)
        if (auto path = safe_entry_path(entry->name); path && !path->empty())
            // A folder that cannot be made shows up when a file inside it cannot be created.
            (void)game_folder.create_folders(*path);
}

// The texts of a failed unpacking, as the whole archive's would read.
Error unpack_error(const UnpackFailure& failure) {
    if (failure.stage == UnpackStage::Directory) return make_error("Invalid cache.zip: " + failure.message);
    return make_error(failure.message);
}

// Whether an entry's stored bytes are the ones the index vouches for; run by the
// unpacker's workers, beside each other, before any decoder sees the bytes.
Status check_stored_bytes(const StoredEntry& stored) {
    const auto digest = stored.file
                            ? sha256_of_file_range(*stored.file, stored.offset, stored.entry.compressed_size)
                            : std::optional(sha256_hex(stored.memory));
    if (!digest) return make_error("the stored bytes of " + stored.entry.name + " could not be read back");
    if (*digest != stored.entry.stored_sha256)
        return make_error("the stored bytes of " + stored.entry.name + " differ from the index");
    return {};
}

// How the unpacking ended: bytes the index does not vouch for end in the whole archive,
// any other failure in its own text.
Result<EntriesOutcome> finish_unpacking(EntryUnpacker& unpacker, UnpackEnd end, EntriesOutcome otherwise) {
    auto failed = unpacker.finish(end);
    if (!failed) return otherwise;
    if (failed->stage == UnpackStage::Refused)
        return EntriesOutcome{EntriesOutcome::Kind::FallBack, std::move(failed->message)};
    return unpack_error(*failed);
}

Result<EntriesOutcome> fetch_and_unpack(const EntriesUpdate& update, const CacheDelta& delta,
                                        platform::ConfinedFolder& game_folder, FetchProgress& progress) {
    std::vector<StatedEntry> stated;
    for (const IndexEntry* entry : delta.files)
        stated.push_back({entry->name, entry->compressed_size, entry->size});
    if (auto refused = check_stated_entries(stated, kArchiveLimits, game_folder))
        return unpack_error(*refused);
    // The version file says the whole cache is there, so it goes in last.
    EntryUnpacker unpacker(game_folder,
                           {.written_last = {"cache_version.txt"}, .check_stored = check_stored_bytes});
    EntryStream stream(unpacker, progress, update.folders);
    if (auto added = stream.add_empty(delta.files); !added.ok())
        return finish_unpacking(unpacker, UnpackEnd::Abandoned, {});
    const std::vector<SpanBatch> batches = plan_span_batches(delta.files);
    auto arrived = [&](const SpanBatch& batch) {
        return std::ranges::all_of(batch.entries,
                                   [&](const IndexEntry* entry) { return stream.arrived(entry); });
    };
    bool whole_file = false;
    std::size_t per_request = kBatchesPerRequest;
    for (std::size_t next = 0; next < batches.size();) {
        std::vector<const SpanBatch*> asked;
        for (; next < batches.size() && asked.size() < per_request; ++next)
            if (!arrived(batches[next])) asked.push_back(&batches[next]);
        if (asked.empty()) break;
        const EntriesOutcome overlapping{EntriesOutcome::Kind::FallBack,
                                         "the index places entries inside one another"};
        if (whole_file) return finish_unpacking(unpacker, UnpackEnd::Abandoned, overlapping);
        // Bytes refused in an earlier answer end the update before another request.
        if (unpacker.failure()) return finish_unpacking(unpacker, UnpackEnd::Abandoned, {});
        std::vector<const IndexEntry*> missing;
        for (const IndexEntry* entry : delta.files)
            if (!stream.arrived(entry)) missing.push_back(entry);
        std::string why;
        auto fetched = fetch_batches(update, asked, missing, stream, whole_file, why);
        if (!fetched.ok()) {
            // What came before in the archive's order is reported first.
            auto unpacked = finish_unpacking(unpacker, UnpackEnd::Abandoned, {});
            if (!unpacked.ok() || unpacked->kind == EntriesOutcome::Kind::FallBack) return unpacked;
            return std::move(fetched).take_error();
        }
        if (*fetched == RequestEnd::TooManyRanges) {
            // Asked again one span a request, from the first of these still missing.
            per_request = 1;
            next = static_cast<std::size_t>(asked.front() - batches.data());
            continue;
        }
        if (*fetched != RequestEnd::Fetched)
            return finish_unpacking(unpacker, UnpackEnd::Abandoned, {EntriesOutcome::Kind::FallBack, why});
    }
    return finish_unpacking(unpacker, UnpackEnd::Complete, {});
}

}  // namespace

Result<EntriesOutcome> update_cache_entries(const EntriesUpdate& update,
                                            platform::ConfinedFolder& game_folder) {
    CacheRecord record = CacheRecord::read(update.folders);
    const CacheDelta delta = compare_with_game_folder(update.index, game_folder, record, update.record_use);
    create_folders(delta, game_folder);
    FetchProgress progress(update.events, delta.bytes, update.label);
    auto outcome = fetch_and_unpack(update, delta, game_folder, progress);
    if (outcome.ok() && outcome->kind == EntriesOutcome::Kind::Updated) {
        progress.finish();
        record_unpacked_files(delta.files, game_folder, record);
    } else {
        // What was unpacked before the stop is on the disk, yet not in the record: the
        // next update hashes those files and fetches none that is whole.
        for (const IndexEntry* entry : delta.files)
            if (auto name = recorded_path(*entry)) record.forget(*name);
    }
    // The record only spares hashing: without it the next update hashes the files.
    (void)record.write(update.folders);
    return outcome;
}

}  // namespace morvane
