#include "updates/manifest.h"

namespace morvane {
namespace {

Json optional_text(const std::optional<std::string>& text) {
    return text ? Json(*text) : Json(nullptr);
}

}  // namespace

Status read_value(const Json& value, LatestVersions& target) {
    return RecordReader("LatestVersions")
        .required("standalone", target.standalone)
        .optional("windows", target.windows)
        .optional("macos", target.macos)
        .optional("linux", target.linux_)
        .read(value);
}

Status read_value(const Json& value, FileEntry& target) {
    return RecordReader("FileEntry")
        .required("os", target.os)
        .required("version", target.version)
        .optional("url", target.url)
        .required("size", target.size)
        .required("hash", target.hash)
        .optional("changelog", target.changelog)
        .read(value);
}

Status read_value(const Json& value, Manifest& target) {
    return RecordReader("Manifest")
        .required("latest", target.latest)
        .required("files", target.files)
        .read(value);
}

Status read_value(const Json& value, UpdateInfo& target) {
    return RecordReader("UpdateInfo")
        .required("updateAvailable", target.update_available)
        .required("version", target.version)
        .optional("file", target.file)
        .read(value);
}

Json to_json(const LatestVersions& latest) {
    Json out = Json::object();
    out["standalone"] = latest.standalone;
    out["windows"] = optional_text(latest.windows);
    out["macos"] = optional_text(latest.macos);
    out["linux"] = optional_text(latest.linux_);
    return out;
}

Json to_json(const FileEntry& entry) {
    Json out = Json::object();
    out["os"] = entry.os;
    out["version"] = entry.version;
    if (entry.url) out["url"] = *entry.url;
    out["size"] = entry.size;
    out["hash"] = entry.hash;
    out["changelog"] = optional_text(entry.changelog);
    return out;
}

Json to_json(const Manifest& manifest) {
    Json files = Json::array();
    for (const FileEntry& entry : manifest.files) files.push_back(to_json(entry));
    Json out = Json::object();
    out["latest"] = to_json(manifest.latest);
    out["files"] = std::move(files);
    return out;
}

Json to_json(const UpdateInfo& info) {
    Json out = Json::object();
    out["updateAvailable"] = info.update_available;
    out["version"] = info.version;
    out["file"] = info.file ? to_json(*info.file) : Json(nullptr);
    return out;
}

}  // namespace morvane
