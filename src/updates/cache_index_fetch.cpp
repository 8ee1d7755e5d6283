#include "updates/cache_index_fetch.h"

#include "trust/document_trust.h"

namespace morvane {
namespace {

// An index names every entry in a few hundred bytes: this holds archives of far more
// entries than the unpacking bound admits.
constexpr std::uint64_t kIndexBodyLimit = std::uint64_t{256} << 20;

}  // namespace

std::string cache_index_address(std::string_view archive_address) {
    const auto end = archive_address.find_first_of("?#");
    if (end == std::string_view::npos) return std::string(archive_address) + ".index.json";
    return std::string(archive_address.substr(0, end)) + ".index.json" +
           std::string(archive_address.substr(end));
}

std::optional<ArchiveIndex> fetch_cache_index(HttpClient& client, const Settings& settings,
                                              const Folders& folders, const std::string& archive_address,
                                              std::string& why) {
    const std::string address = cache_index_address(archive_address);
    auto trust = DocumentTrust::for_address(client, settings, folders, address);
    if (!trust.ok()) {
        why = trust.error();
        return std::nullopt;
    }
    auto answer = client.get(trust->fetch_address(), trust->body_limit(kIndexBodyLimit));
    if (const auto* failure = std::get_if<HttpFailure>(&answer)) {
        why = "Failed to fetch cache index: " + failure->message;
        return std::nullopt;
    }
    const auto& response = std::get<HttpResponse>(answer);
    // A website that publishes no index yet is no failure.
    if (response.head.status == 404) return std::nullopt;
    if (response.head.status != 200) {
        why = "Failed to fetch cache index: HTTP " + std::to_string(response.head.status) + " " +
              response.head.reason_phrase + " from " + address;
        return std::nullopt;
    }
    if (auto vouched = trust->check(response.body); !vouched.ok()) {
        why = vouched.error();
        return std::nullopt;
    }
    auto index = parse_archive_index(response.body);
    if (!index.ok()) {
        why = index.error();
        return std::nullopt;
    }
    return std::move(index).value();
}

}  // namespace morvane
