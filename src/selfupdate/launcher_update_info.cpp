#include "selfupdate/launcher_update_info.h"

#include "core/record_reader.h"

namespace morvane {
namespace {

template <typename T>
Json or_null(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

}  // namespace

Json to_json(const LauncherUpdateInfo& info) {
    Json json = Json::object();
    json["updateAvailable"] = info.update_available;
    json["currentVersion"] = info.current_version;
    json["latestVersion"] = info.latest_version;
    json["mandatory"] = info.mandatory;
    json["changelog"] = info.changelog;
    json["downloadUrl"] = or_null(info.download_url);
    json["hash"] = or_null(info.hash);
    json["size"] = or_null(info.size);
    return json;
}

Status read_value(const Json& value, LauncherUpdateInfo& target) {
    return RecordReader("LauncherUpdateInfo")
        .required("updateAvailable", target.update_available)
        .required("currentVersion", target.current_version)
        .required("latestVersion", target.latest_version)
        .required("mandatory", target.mandatory)
        .required("changelog", target.changelog)
        .optional("downloadUrl", target.download_url)
        .optional("hash", target.hash)
        .optional("size", target.size)
        .read(value);
}

}  // namespace morvane
