#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace morvane::publish {

// Each operation checks all of its input first and writes nothing when anything is
// wrong, so a refused call leaves the website tree as it was. It answers the files it
// wrote, for the signatures that go beside them.
using Written = std::vector<std::filesystem::path>;

struct ClientRelease {
    std::filesystem::path jar;
    std::string version;
    std::optional<std::string> url;  // a direct address on the content host
    std::optional<std::string> changelog;
};
Result<Written> publish_client(const std::filesystem::path& out, const ClientRelease& release);

// The cache comes from a folder (archived here, "cache_version.txt" first) or as a ZIP
// archive the operator made with any tool, published as it is. Either way its index,
// "cache.zip.index.json", goes beside it.
struct CacheRelease {
    std::filesystem::path folder;
    std::string version;
    std::optional<std::filesystem::path> archive;  // instead of the folder
};
Result<Written> publish_cache(const std::filesystem::path& out, const CacheRelease& release);

struct LauncherRelease {
    std::filesystem::path installer;
    std::string version;
    std::string base;  // the website origin the installer is served from
    bool mandatory = false;
    std::string changelog;
};
Result<Written> publish_launcher(const std::filesystem::path& out, const LauncherRelease& release);

Result<Written> publish_news(const std::filesystem::path& out, const std::filesystem::path& document);

struct ConfigRelease {
    std::string base_url;
    std::optional<std::string> manifest_url;
    std::optional<std::string> download_pattern;
    std::optional<std::string> cache_version_url;
    std::optional<std::string> cache_download_url;
};
Result<Written> publish_config(const std::filesystem::path& out, const ConfigRelease& release);

}  // namespace morvane::publish
