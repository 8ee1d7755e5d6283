#include "updates/cache_download.h"

#include <array>
#include <chrono>
#include <string>
#include <utility>

#include "archive/zip_extract.h"
#include "core/launcher_log.h"
#include "core/text.h"
#include "download/download.h"
#include "net/http_client.h"
#include "platform/confined_folder.h"
#include "platform/partial_file.h"
#include "trust/document_trust.h"
#include "updates/cache_check.h"
#include "updates/remote_config.h"

namespace morvane {
namespace {

constexpr std::uint64_t kTimeoutSeconds = 600;

const std::array<std::string, 1>& archive_path() {
    static const std::array<std::string, 1> kPath{"cache.zip"};
    return kPath;
}

Status unpack_archive(platform::ConfinedFolder& game_folder) {
    auto archive = game_folder.open_for_reading(archive_path());
    if (!archive.ok()) return make_error("Failed to open cache.zip: " + archive.error());
    // The version file says the whole cache is there, so it goes in last.
    const UnpackOptions options{.written_last = {"cache_version.txt"}};
    auto failure = unpack_zip(*archive, game_folder, options);
    if (!failure) return {};
    if (failure->stage == UnpackStage::Directory) return make_error("Invalid cache.zip: " + failure->message);
    return make_error(std::move(failure->message));
}

}  // namespace

Status download_cache(EventSink* events, const Settings& settings, const Folders& folders,
                      std::shared_ptr<const DownloadStops> stops) {
    const std::uint64_t stops_noted = stops ? stops->current() : 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kTimeoutSeconds);
    auto client = MORVANE_TRY(new_http_client(kTimeoutSeconds, settings));
    auto config = fetch_remote_config(client, settings, folders);
    const std::string address = cache_archive_address(config, settings);
    auto trust = DocumentTrust::for_address(client, settings, folders, address);
    if (!trust.ok()) return make_error("Download failed: " + trust.error());
    const DownloadRequest request{.url = trust->fetch_address(),
                                  .label = "Downloading game cache...",
                                  .expected_size = trust->signed_length(),
                                  .kind = PayloadKind::ZipArchive,
                                  .unsized_ceiling = settings.download_ceilings.cache,
                                  .redirect_check = {},
                                  .save_failure = "Failed to save cache.zip: ",
                                  .expected_sha256 = trust->signed_sha256(),
                                  .patience = settings.download_patience,
                                  .stops = std::move(stops),
                                  .stops_noted = stops_noted,
                                  .deadline = deadline};
    // The archive is unpacked and removed at once: a power cut before that leaves at worst a
    // damaged one, which the next download replaces.
    const DownloadTarget target{folders.game_dir(), archive_path()[0], platform::Durability::Transient};
    auto download = MORVANE_TRY(download_to_file(events, client, request, target));
    // Checked before the archive takes its name, so an unvouched one is never unpacked.
    if (auto vouched = trust->check_digest(download.size, download.sha256); !vouched.ok())
        return make_error("Download failed: " + vouched.error());
    if (auto saved = download.file.commit(); !saved.ok())
        return make_error("Failed to save cache.zip: " + saved.error());
    auto game_folder = platform::ConfinedFolder::open(folders.game_dir());
    if (!game_folder.ok()) return make_error("Failed to open cache.zip: " + game_folder.error());
    MORVANE_TRY_STATUS(unpack_archive(*game_folder));
    (void)game_folder->remove_file(archive_path());
    // The version text comes from the archive; escaped, it cannot break the log line.
    (void)append_launcher_log(folders,
                              "Cache updated to version " + escape_for_log(read_cache_version(folders)));
    return {};
}

CommandAnswer download_cache_command(const CommandCall&, const CommandContext& context) {
    MORVANE_TRY_STATUS(
        download_cache(context.events.get(), context.settings, context.folders, context.download_stops));
    return Json(nullptr);
}

}  // namespace morvane
