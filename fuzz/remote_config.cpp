// Reads a remote launcher configuration body as fetch_remote_config does, and
// derives the effective addresses from it: each is the configured text when that
// is present and not empty, else the built-in path under the website origin.
#include "updates/remote_config.h"

#include <cstdint>
#include <optional>
#include <string>

#include "core/json.h"
#include "core/record_reader.h"
#include "fuzz_check.h"

namespace {

template <typename Section>
void check_address(const std::string& address, const std::optional<Section>& section,
                   std::string Section::*field, const std::string& fallback) {
    const bool configured = section && !((*section).*field).empty();
    const std::string& expected = configured ? (*section).*field : fallback;
    morvane::fuzz::check(address == expected,
                         "effective address is neither the configured one nor the fallback");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    using namespace morvane;
    Settings settings;
    settings.website_origin = "https://www.morvane.example";
    auto document = parse_json(fuzz::as_text(data, size));
    if (!document.ok()) return 0;
    auto config = read_as<RemoteLauncherConfig>(*document);
    if (!config.ok()) return 0;

    const std::string& origin = settings.website_origin;
    check_address(client_manifest_address(*config, settings), config->client, &RemoteClientUrls::manifest_url,
                  origin + "/manifest.json");
    check_address(client_download_pattern(*config, settings), config->client,
                  &RemoteClientUrls::download_pattern, origin + "/download/{os}/{version}");
    check_address(cache_version_address(*config, settings), config->cache, &RemoteCacheUrls::version_url,
                  origin + "/download/morvane/cache_version.txt");
    check_address(cache_archive_address(*config, settings), config->cache, &RemoteCacheUrls::download_url,
                  origin + "/download/morvane/cache.zip");
    return 0;
}
