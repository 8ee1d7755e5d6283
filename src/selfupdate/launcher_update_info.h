#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json.h"

namespace morvane {

// What the launcher update check answers; the page hands it back unchanged to the
// installation command.
struct LauncherUpdateInfo {
    bool update_available = false;
    std::string current_version;
    std::string latest_version;
    bool mandatory = false;
    std::string changelog;
    std::optional<std::string> download_url;
    std::optional<std::string> hash;
    std::optional<std::uint64_t> size;
};

// Fields in declaration order; absent optionals are written as null.
Json to_json(const LauncherUpdateInfo& info);

// The first five fields are required; the last three may be absent or null.
Status read_value(const Json& value, LauncherUpdateInfo& target);

}  // namespace morvane
