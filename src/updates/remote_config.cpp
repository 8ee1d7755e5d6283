#include "updates/remote_config.h"

#include "core/record_reader.h"
#include "trust/document_trust.h"

namespace morvane {
namespace {

Status read_platforms(const Json& value, std::map<std::string, RemoteLauncherPlatform>& target) {
    if (!value.is_object()) return invalid_type(value, "a map");
    std::map<std::string, RemoteLauncherPlatform> platforms;
    for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) {
        RemoteLauncherPlatform platform;
        MORVANE_TRY_STATUS(read_value(member, platform));
        platforms[key] = std::move(platform);
    }
    target = std::move(platforms);
    return {};
}

// Wraps the platform map so the record reader can take it like any other field.
struct PlatformsField {
    std::map<std::string, RemoteLauncherPlatform>& platforms;
};

Status read_value(const Json& value, PlatformsField& field) {
    return read_platforms(value, field.platforms);
}

std::string configured_or(const std::optional<std::string>& configured, const Settings& settings,
                          std::string_view fallback_path) {
    if (configured && !configured->empty()) return *configured;
    return settings.website_origin + std::string(fallback_path);
}

template <typename Section>
std::optional<std::string> field_of(const std::optional<Section>& section, std::string Section::*field) {
    if (!section) return std::nullopt;
    return (*section).*field;
}

}  // namespace

Status read_value(const Json& value, RemoteLauncherPlatform& target) {
    return RecordReader("RemoteLauncherPlatform", PositionalForm::Accepted)
        .optional("url", target.url)
        .optional("version", target.version)
        .optional("size", target.size)
        .optional("hash", target.hash)
        .read(value);
}

Status read_value(const Json& value, RemoteLauncherMeta& target) {
    PlatformsField platforms{target.platforms};
    return RecordReader("RemoteLauncherMeta", PositionalForm::Accepted)
        .optional("version", target.version)
        .optional("mandatory", target.mandatory)
        .optional("changelog", target.changelog)
        .optional("platforms", platforms)
        .read(value);
}

Status read_value(const Json& value, RemoteClientUrls& target) {
    return RecordReader("RemoteClientUrls")
        .optional("manifest_url", target.manifest_url)
        .optional("download_pattern", target.download_pattern)
        .read(value);
}

Status read_value(const Json& value, RemoteCacheUrls& target) {
    return RecordReader("RemoteCacheUrls")
        .optional("version_url", target.version_url)
        .optional("download_url", target.download_url)
        .optional("published_version", target.published_version)
        .optional("ready", target.ready)
        .read(value);
}

Status read_value(const Json& value, RemoteLauncherConfig& target) {
    return RecordReader("RemoteLauncherConfig")
        .optional("base_url", target.base_url)
        .optional("launcher", target.launcher)
        .optional("client", target.client)
        .optional("cache", target.cache)
        .read(value);
}

RemoteLauncherConfig fetch_remote_config(HttpClient& client, const Settings& settings,
                                         const Folders& folders) {
    const std::string address = settings.website_origin + "/api/launcher/config";
    // An unverified configuration could move every address, so it counts as unavailable.
    auto trust = DocumentTrust::for_address(client, settings, folders, address);
    if (!trust.ok()) return {};
    auto answer = client.get(trust->fetch_address(), trust->body_limit(kDocumentBodyLimit));
    auto* response = std::get_if<HttpResponse>(&answer);
    if (response == nullptr || response->head.status < 200 || response->head.status > 299) return {};
    if (!trust->check(response->body).ok()) return {};
    auto document = parse_json(response->body);
    if (!document.ok()) return {};
    auto config = read_as<RemoteLauncherConfig>(*document);
    if (!config.ok()) return {};
    return std::move(config).value();
}

std::string client_manifest_address(const RemoteLauncherConfig& config, const Settings& settings) {
    return configured_or(field_of(config.client, &RemoteClientUrls::manifest_url), settings,
                         "/manifest.json");
}

std::string client_download_pattern(const RemoteLauncherConfig& config, const Settings& settings) {
    return configured_or(field_of(config.client, &RemoteClientUrls::download_pattern), settings,
                         "/download/{os}/{version}");
}

std::string cache_version_address(const RemoteLauncherConfig& config, const Settings& settings) {
    return configured_or(field_of(config.cache, &RemoteCacheUrls::version_url), settings,
                         "/download/morvane/cache_version.txt");
}

std::string cache_archive_address(const RemoteLauncherConfig& config, const Settings& settings) {
    return configured_or(field_of(config.cache, &RemoteCacheUrls::download_url), settings,
                         "/download/morvane/cache.zip");
}

}  // namespace morvane
