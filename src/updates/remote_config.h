#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "core/folders.h"
#include "core/json.h"
#include "core/settings.h"
#include "net/http_client.h"

namespace morvane {

struct RemoteLauncherPlatform {
    std::string url;
    std::string version;
    std::uint64_t size = 0;
    std::string hash;
};

struct RemoteLauncherMeta {
    std::string version;
    bool mandatory = true;
    std::string changelog;
    std::map<std::string, RemoteLauncherPlatform> platforms;
};

struct RemoteClientUrls {
    std::string manifest_url;
    std::string download_pattern;
};

struct RemoteCacheUrls {
    std::string version_url;
    std::string download_url;
    std::optional<std::string> published_version;
    std::optional<bool> ready;
};

struct RemoteLauncherConfig {
    std::string base_url;
    std::optional<RemoteLauncherMeta> launcher;
    std::optional<RemoteClientUrls> client;
    std::optional<RemoteCacheUrls> cache;
};

// Record readers (object or, for the two launcher records, positional array form).
Status read_value(const Json& value, RemoteLauncherPlatform& target);
Status read_value(const Json& value, RemoteLauncherMeta& target);
Status read_value(const Json& value, RemoteClientUrls& target);
Status read_value(const Json& value, RemoteCacheUrls& target);
Status read_value(const Json& value, RemoteLauncherConfig& target);

// GET "{website}/api/launcher/config"; any failure gives the empty document, and so
// does a document whose publisher signature fails when publisher keys are built in.
// Never logs.
RemoteLauncherConfig fetch_remote_config(HttpClient& client, const Settings& settings,
                                         const Folders& folders);

// Effective addresses: the configured one when its section is present and the
// string not empty, else the fallback under the website origin.
std::string client_manifest_address(const RemoteLauncherConfig& config, const Settings& settings);
std::string client_download_pattern(const RemoteLauncherConfig& config, const Settings& settings);
std::string cache_version_address(const RemoteLauncherConfig& config, const Settings& settings);
std::string cache_archive_address(const RemoteLauncherConfig& config, const Settings& settings);

}  // namespace morvane
