#include "updates/client_download.h"

#include <filesystem>
#include <system_error>

#include "crypto/sha256.h"
#include "download/download.h"
#include "net/http_client.h"
#include "platform/file_io.h"
#include "trust/document_trust.h"

namespace morvane {
namespace {

constexpr std::uint64_t kTimeoutSeconds = 300;

// A value is data inside the address: a "%", "?" or "#" in it must not start an
// escape, the query or the fragment. Blanks, non-ASCII letters and the rest are
// encoded with the whole address when it is requested.
std::string as_address_data(std::string_view value) {
    std::string out;
    for (char c : value) {
        if (c == '%')
            out += "%25";
        else if (c == '?')
            out += "%3F";
        else if (c == '#')
            out += "%23";
        else
            out += c;
    }
    return out;
}

void replace_all(std::string& text, std::string_view placeholder, std::string_view raw_value) {
    const std::string value = as_address_data(raw_value);
    for (size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size()))
        text.replace(at, placeholder.size(), value);
}

// A mismatch removes the stored client as well: the player is left with no client
// that looks installed, and the next check asks for the download again.
Status verify_digest(const std::string& actual, const std::string& expected,
                     const std::filesystem::path& stored_client) {
    if (actual == expected) return {};
    std::error_code ignored;
    std::filesystem::remove(stored_client, ignored);
    return make_error("Download failed integrity check. Expected hash " + expected + ", got " + actual +
                      ". Try again or contact support.");
}

Manifest local_manifest(const UpdateInfo& info) {
    Manifest manifest;
    manifest.latest.standalone = info.version;
    manifest.files.push_back(*info.file);
    return manifest;
}

}  // namespace

std::string client_download_address(const FileEntry& entry, const RemoteLauncherConfig& config,
                                    const Settings& settings) {
    if (entry.url && !settings.content_host.empty() && entry.url->starts_with(settings.content_host + "/"))
        return *entry.url;
    std::string address = client_download_pattern(config, settings);
    replace_all(address, "{os}", entry.os);
    replace_all(address, "{version}", entry.version);
    return address;
}

Status download_update(const UpdateInfo& info, EventSink* events, const Settings& settings,
                       const Folders& folders) {
    if (!info.file) return make_error("No file entry found");
    const FileEntry& entry = *info.file;
    auto client = MORVANE_TRY(new_http_client(kTimeoutSeconds, settings));
    auto config = fetch_remote_config(client, settings, folders);
    const std::string address = client_download_address(entry, config, settings);
    auto trust = DocumentTrust::for_address(client, settings, folders, address);
    if (!trust.ok()) return make_error("Download failed: " + trust.error());
    const auto folder = folders.local_launcher_dir();
    auto partial = platform::PartialFile::create(folder, "client.jar");
    if (!partial.ok()) return make_error("Failed to save file: " + partial.error());
    const DownloadRequest request{.url = trust->fetch_address(),
                                  .label = "Downloading client update...",
                                  .expected_size = trust->is_signed() ? trust->signed_length() : entry.size,
                                  .kind = PayloadKind::ZipArchive,
                                  .unsized_ceiling = settings.download_ceilings.client,
                                  .redirect_check = {},
                                  .save_failure = "Failed to save file: "};
    auto download = MORVANE_TRY(download_to_file(events, client, request, std::move(partial).value()));
    if (auto vouched = trust->check_digest(download.size, download.sha256); !vouched.ok())
        return make_error("Download failed: " + vouched.error());
    // Verified before it takes the stored client's name, and renamed into place, so the
    // stored client is never a torn or unchecked file that still passes the signature test.
    MORVANE_TRY_STATUS(verify_digest(download.sha256, entry.hash, folder / "client.jar"));
    if (auto saved = download.file.commit(); !saved.ok())
        return make_error("Failed to save file: " + saved.error());
    return platform::write_file_atomically(folder / "manifest.json",
                                           dump_pretty(to_json(local_manifest(info))));
}

CommandAnswer download_update_command(const CommandCall& call, const CommandContext& context) {
    auto info = MORVANE_TRY(call.argument<UpdateInfo>("updateInfo"));
    MORVANE_TRY_STATUS(download_update(info, context.events.get(), context.settings, context.folders));
    return Json(nullptr);
}

}  // namespace morvane
