#include "updates/cache_check.h"

#include <variant>

#include "core/record_fields.h"
#include "core/text.h"
#include "net/body_text.h"
#include "net/http_client.h"
#include "platform/file_io.h"
#include "trust/document_trust.h"
#include "updates/remote_config.h"

namespace morvane {
namespace {

constexpr std::uint64_t kTimeoutSeconds = 15;

// Written only: the cache download takes no arguments, so nothing reads it back.
constexpr RecordLayout kCacheUpdateInfoLayout{
    "CacheUpdateInfo",
    required_field("updateAvailable", &CacheUpdateInfo::update_available),
    required_field("currentVersion", &CacheUpdateInfo::current_version),
    required_field("latestVersion", &CacheUpdateInfo::latest_version),
};

// The status is not looked at: an error page becomes a version that differs, and
// the download that follows fails on its own.
Result<std::string> fetch_published_version(HttpClient& client, const std::string& url,
                                            const Settings& settings, const Folders& folders) {
    auto trust = DocumentTrust::for_address(client, settings, folders, url);
    if (!trust.ok()) return make_error("Failed to fetch cache version: " + trust.error());
    auto answer = client.get(trust->fetch_address(), trust->body_limit(kDocumentBodyLimit));
    if (const auto* failure = std::get_if<HttpFailure>(&answer)) {
        if (failure->phase == HttpFailurePhase::Send)
            return make_error("Failed to fetch cache version: " + failure->message);
        return make_error("Failed to read cache version: " + failure->message);
    }
    const auto& response = std::get<HttpResponse>(answer);
    if (auto vouched = trust->check(response.body); !vouched.ok())
        return make_error("Failed to fetch cache version: " + vouched.error());
    // Signed bytes are one text whatever the response says of them; a header could
    // otherwise turn the signed version into another.
    const std::string_view charset_source =
        trust->is_signed() ? "" : std::string_view(response.head.content_type);
    return std::string(trim(decode_body_text(response.body, charset_source)));
}

}  // namespace

Json to_json(const CacheUpdateInfo& info) {
    return write_record(info, kCacheUpdateInfoLayout);
}

std::string read_cache_version(const Folders& folders) {
    auto content = platform::read_file(folders.game_dir() / "cache_version.txt");
    if (!content.ok() || !is_valid_utf8(*content)) return "";
    return std::string(trim(*content));
}

Result<CacheUpdateInfo> check_cache_updates(const Settings& settings, const Folders& folders) {
    auto client = MORVANE_TRY(new_http_client(kTimeoutSeconds, settings));
    auto config = fetch_remote_config(client, settings, folders);
    CacheUpdateInfo info;
    info.latest_version = MORVANE_TRY(
        fetch_published_version(client, cache_version_address(config, settings), settings, folders));
    info.current_version = read_cache_version(folders);
    info.update_available = !info.latest_version.empty() && info.latest_version != info.current_version;
    return info;
}

CommandAnswer check_cache_updates_command(const CommandCall&, const CommandContext& context) {
    return to_json(MORVANE_TRY(check_cache_updates(context.settings, context.folders)));
}

}  // namespace morvane
