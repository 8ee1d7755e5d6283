#include "updates/cache_download.h"

#include <chrono>
#include <mutex>
#include <string>
#include <utility>

#include "core/launcher_log.h"
#include "core/text.h"
#include "download/download.h"
#include "net/http_client.h"
#include "platform/confined_folder.h"
#include "platform/partial_file.h"
#include "trust/document_trust.h"
#include "updates/cache_check.h"
#include "updates/cache_delta.h"
#include "updates/cache_entries_update.h"
#include "updates/cache_index_fetch.h"
#include "updates/cache_record.h"
#include "updates/cache_unpack.h"
#include "updates/remote_config.h"

namespace morvane {
namespace {

constexpr std::uint64_t kTimeoutSeconds = 600;

struct CacheSource {
    HttpClient client;
    std::string address;
    DocumentTrust trust;
};

Result<CacheSource> open_cache_source(const Settings& settings, const Folders& folders) {
    auto client = MORVANE_TRY(new_http_client(kTimeoutSeconds, settings));
    auto config = fetch_remote_config(client, settings, folders);
    std::string address = cache_archive_address(config, settings);
    auto trust = DocumentTrust::for_address(client, settings, folders, address);
    if (!trust.ok()) return make_error("Download failed: " + trust.error());
    return CacheSource{std::move(client), std::move(address), std::move(trust).value()};
}

// After the whole archive, the record learns its files from an index that describes
// this very archive; with any other index it learns nothing, and the next update
// hashes what it needs.
void record_whole_archive(const ArchiveIndex* index, const DownloadedFile& download,
                          platform::ConfinedFolder& game_folder, const Folders& folders) {
    CacheRecord record = CacheRecord::read(folders);
    const bool describes =
        index != nullptr && index->archive_size == download.size && index->archive_sha256 == download.sha256;
    std::vector<const IndexEntry*> entries;
    if (index != nullptr)
        for (const IndexEntry& entry : index->entries) entries.push_back(&entry);
    if (describes) {
        record_unpacked_files(entries, game_folder, record);
    } else {
        for (const IndexEntry* entry : entries)
            if (auto name = recorded_path(*entry)) record.forget(*name);
    }
    (void)record.write(folders);
}

// What lets cancel_download stop a command's download, and the command's own deadline,
// both taken when the command began.
struct CommandBounds {
    std::shared_ptr<const DownloadStops> stops;
    std::uint64_t stops_noted = 0;
    std::chrono::steady_clock::time_point deadline;
};

Status download_whole_archive(EventSink* events, CacheSource& source, const Settings& settings,
                              const Folders& folders, const ArchiveIndex* index,
                              const CommandBounds& bounds) {
    const DownloadRequest request{.url = source.trust.fetch_address(),
                                  .label = "Downloading game cache...",
                                  .expected_size = source.trust.signed_length(),
                                  .kind = PayloadKind::ZipArchive,
                                  .unsized_ceiling = settings.download_ceilings.cache,
                                  .redirect_check = {},
                                  .save_failure = "Failed to save cache.zip: ",
                                  .expected_sha256 = source.trust.signed_sha256(),
                                  .patience = settings.download_patience,
                                  .stops = bounds.stops,
                                  .stops_noted = bounds.stops_noted,
                                  .deadline = bounds.deadline};
    // The archive is unpacked and removed at once: a power cut before that leaves at worst a
    // damaged one, which the next download replaces.
    const DownloadTarget target{folders.game_dir(), cache_archive_path()[0], platform::Durability::Transient};
    auto download = MORVANE_TRY(download_to_file(events, source.client, request, target));
    // Checked before the archive takes its name, so an unvouched one is never unpacked.
    if (auto vouched = source.trust.check_digest(download.size, download.sha256); !vouched.ok())
        return make_error("Download failed: " + vouched.error());
    if (auto saved = download.file.commit(); !saved.ok())
        return make_error("Failed to save cache.zip: " + saved.error());
    auto game_folder = platform::ConfinedFolder::open(folders.game_dir());
    if (!game_folder.ok()) return make_error("Failed to open cache.zip: " + game_folder.error());
    MORVANE_TRY_STATUS(unpack_cache_archive(*game_folder));
    (void)game_folder->remove_file(cache_archive_path());
    record_whole_archive(index, download, *game_folder, folders);
    return {};
}

// The entries that differ, when the index can be used: answers whether the whole
// archive is still to be fetched.
Result<bool> update_from_index(EventSink* events, CacheSource& source, const ArchiveIndex& index,
                               const Settings& settings, const Folders& folders, RecordUse use,
                               const CommandBounds& bounds) {
    // A signed index must describe the archive signed beside it.
    if (auto matches = source.trust.check_digest(index.archive_size, index.archive_sha256); !matches.ok()) {
        (void)append_launcher_log(
            folders, "Cache index does not match the archive: " + escape_for_log(matches.error()));
        return true;
    }
    auto game_folder = platform::ConfinedFolder::open(folders.game_dir());
    if (!game_folder.ok()) return make_error("Failed to open cache.zip: " + game_folder.error());
    const EntriesUpdate update{
        events,
        source.client,
        source.trust.fetch_address(),
        index,
        folders,
        use,
        use == RecordUse::Ignored ? "Repairing game files..." : "Downloading game cache...",
        bounds.stops,
        bounds.stops_noted,
        bounds.deadline,
        std::chrono::milliseconds(settings.download_patience.stall_ms)};
    auto outcome = MORVANE_TRY(update_cache_entries(update, *game_folder));
    if (outcome.kind == EntriesOutcome::Kind::Updated) return false;
    (void)append_launcher_log(
        folders, "Cache entries not usable, downloading the whole archive: " + escape_for_log(outcome.why));
    return true;
}

// download_cache and repair_cache write the same game folder and the same record: one
// runs at a time, and the other then starts from what it left.
std::mutex& game_folder_updates() {
    static std::mutex updates;
    return updates;
}

}  // namespace

Status update_cache(EventSink* events, const Settings& settings, const Folders& folders, RecordUse use,
                    std::shared_ptr<const DownloadStops> stops) {
    const std::uint64_t stops_noted = stops ? stops->current() : 0;
    const CommandBounds bounds{std::move(stops), stops_noted,
                               std::chrono::steady_clock::now() + std::chrono::seconds(kTimeoutSeconds)};
    const std::lock_guard held(game_folder_updates());
    auto source = MORVANE_TRY(open_cache_source(settings, folders));
    std::string why;
    auto index = fetch_cache_index(source.client, settings, folders, source.address, why);
    if (!why.empty())
        (void)append_launcher_log(
            folders, "Cache index not used, downloading the whole archive: " + escape_for_log(why));
    const bool whole =
        index ? MORVANE_TRY(update_from_index(events, source, *index, settings, folders, use, bounds)) : true;
    if (whole)
        MORVANE_TRY_STATUS(
            download_whole_archive(events, source, settings, folders, index ? &*index : nullptr, bounds));
    // The version text comes from the archive; escaped, it cannot break the log line.
    const char* done = use == RecordUse::Ignored ? "Cache repaired at version " : "Cache updated to version ";
    (void)append_launcher_log(folders, done + escape_for_log(read_cache_version(folders)));
    return {};
}

Status download_cache(EventSink* events, const Settings& settings, const Folders& folders,
                      std::shared_ptr<const DownloadStops> stops) {
    return update_cache(events, settings, folders, RecordUse::Trusted, std::move(stops));
}

Status repair_cache(EventSink* events, const Settings& settings, const Folders& folders,
                    std::shared_ptr<const DownloadStops> stops) {
    return update_cache(events, settings, folders, RecordUse::Ignored, std::move(stops));
}

CommandAnswer repair_cache_command(const CommandCall&, const CommandContext& context) {
    MORVANE_TRY_STATUS(
        repair_cache(context.events.get(), context.settings, context.folders, context.download_stops));
    return Json(nullptr);
}

CommandAnswer download_cache_command(const CommandCall&, const CommandContext& context) {
    MORVANE_TRY_STATUS(
        download_cache(context.events.get(), context.settings, context.folders, context.download_stops));
    return Json(nullptr);
}

}  // namespace morvane
