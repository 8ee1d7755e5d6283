/*
 * Converts the update records between JSON and C++ structs. One constexpr layout per record pairs
 * each JSON key with a member, and both read_value and to_json use that same table, so a key
 * changed there changes in both directions.
 */
#include "updates/manifest.h"

#include "core/record_fields.h"

namespace morvane {
namespace {

// The member is spelled linux_ because some compilers predefine linux as a macro; the JSON key has
// no underscore.
constexpr RecordLayout kLatestVersionsLayout{
    "LatestVersions",
    required_field("standalone", &LatestVersions::standalone),
    optional_field("windows", &LatestVersions::windows),
    optional_field("macos", &LatestVersions::macos),
    optional_field("linux", &LatestVersions::linux_),
};

// Among these layouts, url is the one field that states its own WhenAbsent choice; the other
// optional fields take the default.
constexpr RecordLayout kFileEntryLayout{
    "FileEntry",
    required_field("os", &FileEntry::os),
    required_field("version", &FileEntry::version),
    optional_field("url", &FileEntry::url, WhenAbsent::LeftOut),
    required_field("size", &FileEntry::size),
    required_field("hash", &FileEntry::hash),
    optional_field("changelog", &FileEntry::changelog),
};

constexpr RecordLayout kManifestLayout{
    "Manifest",
    required_field("latest", &Manifest::latest),
    required_field("files", &Manifest::files),
};

constexpr RecordLayout kUpdateInfoLayout{
    "UpdateInfo",
    required_field("updateAvailable", &UpdateInfo::update_available),
    required_field("version", &UpdateInfo::version),
    optional_field("file", &UpdateInfo::file),
};

}  // namespace

// A failed read is passed on through the returned Status, so callers must check it before using
// target.
Status read_value(const Json& value, LatestVersions& target) {
    return read_record(value, target, kLatestVersionsLayout);
}

Status read_value(const Json& value, FileEntry& target) {
    return read_record(value, target, kFileEntryLayout);
}

Status read_value(const Json& value, Manifest& target) {
    return read_record(value, target, kManifestLayout);
}

Status read_value(const Json& value, UpdateInfo& target) {
    return read_record(value, target, kUpdateInfoLayout);
}

Json to_json(const LatestVersions& latest) {
    return write_record(latest, kLatestVersionsLayout);
}

Json to_json(const FileEntry& entry) {
    return write_record(entry, kFileEntryLayout);
}

Json to_json(const Manifest& manifest) {
    return write_record(manifest, kManifestLayout);
}

Json to_json(const UpdateInfo& info) {
    return write_record(info, kUpdateInfoLayout);
}

}  // namespace morvane
