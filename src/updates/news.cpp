#include "updates/news.h"

#include "net/http_client.h"
#include "trust/document_trust.h"

namespace morvane {
namespace {

constexpr std::uint64_t kTimeoutSeconds = 15;

}  // namespace

Result<Json> fetch_updates(const Settings& settings, const Folders& folders) {
    auto client = MORVANE_TRY(new_http_client(kTimeoutSeconds, settings));
    // The status is not examined: an error document is the page's to read.
    const std::string address = settings.website_origin + "/api/updates/latest";
    auto trust = DocumentTrust::for_address(client, settings, folders, address);
    if (!trust.ok()) return make_error("Failed to fetch updates: " + trust.error());
    auto answer = client.get(trust->fetch_address(), trust->body_limit(kDocumentBodyLimit));
    if (auto* failure = std::get_if<HttpFailure>(&answer)) {
        if (failure->phase == HttpFailurePhase::Send)
            return make_error("Failed to fetch updates: " + failure->message);
        return make_error("Failed to parse response: " + failure->message);
    }
    const std::string& body = std::get<HttpResponse>(answer).body;
    if (auto vouched = trust->check(body); !vouched.ok())
        return make_error("Failed to fetch updates: " + vouched.error());
    auto document = parse_json(body);
    if (!document.ok()) return make_error("Failed to parse response: " + document.error());
    return std::move(document).value();
}

CommandAnswer fetch_updates_command(const CommandCall&, const CommandContext& context) {
    return fetch_updates(context.settings, context.folders);
}

}  // namespace morvane
