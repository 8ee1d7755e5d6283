#include "updates/news.h"

#include "updates/http_client.h"

namespace morvane {
namespace {

constexpr std::uint64_t kTimeoutSeconds = 15;

}  // namespace

Result<Json> fetch_updates(const Settings& settings) {
    auto client = MORVANE_TRY(new_http_client(kTimeoutSeconds, settings));
    // The status is not examined: an error document is the page's to read.
    auto answer = client.get(settings.website_origin + "/api/updates/latest");
    if (auto* failure = std::get_if<HttpFailure>(&answer)) {
        if (failure->phase == HttpFailurePhase::Send)
            return make_error("Failed to fetch updates: " + failure->message);
        return make_error("Failed to parse response: " + failure->message);
    }
    auto document = parse_json(std::get<HttpResponse>(answer).body);
    if (!document.ok()) return make_error("Failed to parse response: " + document.error());
    return std::move(document).value();
}

CommandAnswer fetch_updates_command(const CommandCall&, const CommandContext& context) {
    return fetch_updates(context.settings);
}

}  // namespace morvane
