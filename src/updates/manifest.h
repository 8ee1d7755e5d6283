#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/record_reader.h"

namespace morvane {

struct LatestVersions {
    std::string standalone;
    std::optional<std::string> windows;
    std::optional<std::string> macos;
    // Named with an underscore because `linux` is a predefined macro in GNU mode.
    std::optional<std::string> linux_;  // NOLINT(readability-identifier-naming)
};

struct FileEntry {
    std::string os;
    std::string version;
    std::optional<std::string> url;
    std::uint64_t size = 0;
    std::string hash;
    std::optional<std::string> changelog;
};

struct Manifest {
    LatestVersions latest;
    std::vector<FileEntry> files;
};

// What the client update check answers, and what the page hands back to the download.
struct UpdateInfo {
    bool update_available = false;
    std::string version;
    std::optional<FileEntry> file;
};

Status read_value(const Json& value, LatestVersions& target);
Status read_value(const Json& value, FileEntry& target);
Status read_value(const Json& value, Manifest& target);
Status read_value(const Json& value, UpdateInfo& target);

// Written with the keys in declaration order; a FileEntry leaves out an absent `url`
// but writes an absent `changelog` as null, and absent channel versions are null.
Json to_json(const LatestVersions& latest);
Json to_json(const FileEntry& entry);
Json to_json(const Manifest& manifest);
Json to_json(const UpdateInfo& info);

}  // namespace morvane
