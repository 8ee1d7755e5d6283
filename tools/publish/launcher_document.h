#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/result.h"

namespace morvane::publish {

// One system's launcher release as the launcher documents list it.
struct LauncherEntry {
    std::string platform;  // "windows" or "linux"
    std::string url;
    std::string version;
    std::uint64_t size = 0;
    std::string hash;
    bool mandatory = false;
    std::string changelog;
};

// The launcher document (download/launcher/manifest.json) with the entry put in:
// the other systems' entries already published stay, so publishing for one system
// never withdraws the other's release.
std::string launcher_document_with(const std::filesystem::path& out, const LauncherEntry& entry);

// Where that document lies in the tree.
std::filesystem::path launcher_document_path(const std::filesystem::path& out);

}  // namespace morvane::publish
