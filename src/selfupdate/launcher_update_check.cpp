#include "selfupdate/launcher_update_check.h"

#include <array>
#include <optional>
#include <variant>

#include "core/launcher_log.h"
#include "core/text.h"
#include "core/version.h"
#include "download/payload.h"
#include "net/http_client.h"
#include "selfupdate/applied_version_marker.h"
#include "selfupdate/launcher_version.h"
#include "trust/document_trust.h"
#include "updates/remote_config.h"

namespace morvane {
namespace {

constexpr std::uint64_t kCheckTimeoutSeconds = 15;
constexpr std::array kPublishedDocumentPaths = {"/download/launcher/manifest.json",
                                                "/download/launcher/published.json"};

// Stands in for a configuration without a launcher section; unlike a parsed record,
// it is not mandatory.
RemoteLauncherMeta empty_launcher_meta() {
    RemoteLauncherMeta meta;
    meta.mandatory = false;
    return meta;
}

const char* truth(bool value) {
    return value ? "true" : "false";
}

// A document is usable only as a whole record with a version that is not blank, and
// only with a valid publisher signature when publisher keys are built in.
std::optional<RemoteLauncherMeta> fetch_document(HttpClient& client, const std::string& url,
                                                 const Settings& settings, const Folders& folders) {
    auto trust = DocumentTrust::for_address(client, settings, folders, url);
    if (!trust.ok()) return std::nullopt;
    auto response = client.get(trust->fetch_address(), trust->body_limit(kDocumentBodyLimit));
    const auto* answered = std::get_if<HttpResponse>(&response);
    if (answered == nullptr || answered->head.status < 200 || answered->head.status > 299)
        return std::nullopt;
    if (!trust->check(answered->body).ok()) return std::nullopt;
    auto json = parse_json(answered->body);
    if (!json.ok()) return std::nullopt;
    auto meta = read_as<RemoteLauncherMeta>(*json);
    if (!meta.ok() || trim(meta->version).empty()) return std::nullopt;
    return std::move(meta).value();
}

std::optional<RemoteLauncherMeta> fetch_published_record(HttpClient& client, const Settings& settings,
                                                         const Folders& folders) {
    for (const char* path : kPublishedDocumentPaths)
        if (auto meta = fetch_document(client, settings.website_origin + path, settings, folders))
            return meta;
    return std::nullopt;
}

// Each launcher reads its own system's entry: a Linux launcher must never be offered a
// Windows installer, nor a Windows launcher a Debian package.
RemoteLauncherPlatform platform_entry(const RemoteLauncherMeta& meta, const Settings& settings) {
    auto entry = meta.platforms.find(settings.launcher_platform);
    return entry == meta.platforms.end() ? RemoteLauncherPlatform{} : entry->second;
}

// The configuration wins when it names a usable installer for this system; otherwise
// the published document, when there is one.
RemoteLauncherMeta choose_record(RemoteLauncherMeta configured, std::optional<RemoteLauncherMeta> published,
                                 const Settings& settings) {
    const bool configured_usable =
        configured.platforms.contains(settings.launcher_platform) &&
        is_launcher_installer_url(platform_entry(configured, settings).url, settings.download_hosts);
    if (configured_usable || !published) return configured;
    return std::move(*published);
}

std::string remote_version(const RemoteLauncherMeta& record, const RemoteLauncherPlatform& entry,
                           std::string_view local) {
    if (auto version = trim(entry.version); !version.empty()) return std::string(version);
    if (auto version = trim(record.version); !version.empty()) return std::string(version);
    return std::string(local);
}

// Whether the installer address passed the launcher installer test.
enum class InstallerAddress { Usable, Refused };

LauncherUpdateInfo answer_for(const RemoteLauncherMeta& record, const RemoteLauncherPlatform& entry,
                              std::string remote, const std::string& url, InstallerAddress address) {
    LauncherUpdateInfo info;
    info.current_version = kLauncherVersion;
    info.latest_version = std::move(remote);
    info.mandatory = record.mandatory;
    info.changelog = record.changelog;
    if (address == InstallerAddress::Usable) info.download_url = url;
    if (!trim(entry.hash).empty()) info.hash = entry.hash;
    if (entry.size != 0) info.size = entry.size;
    return info;
}

}  // namespace

Result<LauncherUpdateInfo> check_launcher_updates(const Settings& settings, const Folders& folders) {
    auto client = MORVANE_TRY(new_http_client(kCheckTimeoutSeconds, settings));
    auto configured = fetch_remote_config(client, settings, folders).launcher.value_or(empty_launcher_meta());
    auto published = fetch_published_record(client, settings, folders);
    const RemoteLauncherMeta record = choose_record(std::move(configured), std::move(published), settings);
    const RemoteLauncherPlatform entry = platform_entry(record, settings);

    const std::string local = kLauncherVersion;
    std::string remote = remote_version(record, entry, local);
    const std::string url(trim(entry.url));
    const bool url_ok = is_launcher_installer_url(url, settings.download_hosts);
    const bool newer = is_newer_version(remote, local);
    const MarkerVerdict marker =
        judge_applied_marker(folders, remote, local, newer ? RemoteVersion::Newer : RemoteVersion::NotNewer);
    const bool update_available = newer && url_ok && !marker.held;

    // The remote texts come from the website; escaped, they cannot break the line.
    (void)append_launcher_log(
        folders, "Launcher update check: local=" + local + ", remote=" + escape_for_log(remote) +
                     ", url_ok=" + truth(url_ok) + ", already_applied=" + truth(marker.already_applied) +
                     ", update_available=" + truth(update_available));
    if (!url.empty() && !url_ok)
        (void)append_launcher_log(
            folders, "Ignoring non-launcher download URL for self-update: " + escape_for_log(url));

    LauncherUpdateInfo info = answer_for(record, entry, std::move(remote), url,
                                         url_ok ? InstallerAddress::Usable : InstallerAddress::Refused);
    info.update_available = update_available;
    return info;
}

CommandAnswer check_launcher_updates_command(const CommandCall&, const CommandContext& context) {
    return to_json(MORVANE_TRY(check_launcher_updates(context.settings, context.folders)));
}

}  // namespace morvane
