#include "updates/client_update_check.h"

#include <variant>

#include "archive/zip_signature.h"
#include "net/http_client.h"
#include "platform/file_io.h"
#include "trust/document_trust.h"
#include "updates/remote_config.h"

namespace morvane {
namespace {

constexpr std::uint64_t kTimeoutSeconds = 15;

Result<Manifest> read_manifest_text(std::string_view text) {
    auto document = MORVANE_TRY(parse_json(text));
    return read_as<Manifest>(document);
}

// The status is not looked at: an error page that reads as a manifest is one.
Result<Manifest> fetch_manifest(HttpClient& client, const std::string& url, const Settings& settings,
                                const Folders& folders) {
    auto trust = DocumentTrust::for_address(client, settings, folders, url);
    if (!trust.ok()) return make_error("Failed to fetch manifest: " + trust.error());
    auto answer = client.get(trust->fetch_address(), trust->body_limit(kDocumentBodyLimit));
    if (const auto* failure = std::get_if<HttpFailure>(&answer)) {
        if (failure->phase == HttpFailurePhase::Send)
            return make_error("Failed to fetch manifest: " + failure->message);
        return make_error("Failed to parse manifest: " + failure->message);
    }
    const std::string& body = std::get<HttpResponse>(answer).body;
    if (auto vouched = trust->check(body); !vouched.ok())
        return make_error("Failed to fetch manifest: " + vouched.error());
    auto manifest = read_manifest_text(body);
    if (!manifest.ok()) return make_error("Failed to parse manifest: " + manifest.error());
    return manifest;
}

std::string installed_version(const Folders& folders) {
    auto text = platform::read_file(folders.local_launcher_dir() / "manifest.json");
    if (!text.ok()) return "";
    auto manifest = read_manifest_text(*text);
    return manifest.ok() ? manifest->latest.standalone : "";
}

bool stored_client_looks_valid(const Folders& folders) {
    auto start = platform::read_file_prefix(folders.local_launcher_dir() / "client.jar", 4);
    return start.ok() && passes_zip_signature(*start);
}

std::optional<FileEntry> first_standalone_file(const std::vector<FileEntry>& files) {
    for (const FileEntry& entry : files)
        if (entry.os == "standalone") return entry;
    return std::nullopt;
}

}  // namespace

Result<UpdateInfo> check_for_updates(const Settings& settings, const Folders& folders) {
    auto client = MORVANE_TRY(new_http_client(kTimeoutSeconds, settings));
    auto config = fetch_remote_config(client, settings, folders);
    auto manifest =
        MORVANE_TRY(fetch_manifest(client, client_manifest_address(config, settings), settings, folders));
    UpdateInfo info;
    info.version = manifest.latest.standalone;
    // Any difference counts, an older version too, so the website can roll back.
    info.update_available = info.version != installed_version(folders) || !stored_client_looks_valid(folders);
    info.file = first_standalone_file(manifest.files);
    return info;
}

CommandAnswer check_for_updates_command(const CommandCall&, const CommandContext& context) {
    return to_json(MORVANE_TRY(check_for_updates(context.settings, context.folders)));
}

}  // namespace morvane
