/*
 * Converts the update answer to and from JSON through a single layout, so both directions agree on
 * key names and on which fields are required.
 */
#include "selfupdate/launcher_update_info.h"

#include "core/record_fields.h"

namespace morvane {
namespace {

// The page sends this record back for installation, so changing a key or making a field required
// affects both the check's answer and the install command's argument.
constexpr RecordLayout kLauncherUpdateInfoLayout{
    "LauncherUpdateInfo",
    required_field("updateAvailable", &LauncherUpdateInfo::update_available),
    required_field("currentVersion", &LauncherUpdateInfo::current_version),
    required_field("latestVersion", &LauncherUpdateInfo::latest_version),
    required_field("mandatory", &LauncherUpdateInfo::mandatory),
    required_field("changelog", &LauncherUpdateInfo::changelog),
    optional_field("downloadUrl", &LauncherUpdateInfo::download_url),
    optional_field("hash", &LauncherUpdateInfo::hash),
    optional_field("size", &LauncherUpdateInfo::size),
};

}  // namespace

Json to_json(const LauncherUpdateInfo& info) {
    return write_record(info, kLauncherUpdateInfoLayout);
}

Status read_value(const Json& value, LauncherUpdateInfo& target) {
    return read_record(value, target, kLauncherUpdateInfoLayout);
}

}  // namespace morvane
