/*
 * Builds the launcher document in memory by merging one platform's entry into the published file;
 * writing the result is left to the caller.
 */
#include "launcher_document.h"

#include "core/json.h"
#include "platform/file_io.h"

namespace morvane::publish {

std::filesystem::path launcher_document_path(const std::filesystem::path& out) {
    return out / "download/launcher/manifest.json";
}

std::string launcher_document_with(const std::filesystem::path& out, const LauncherEntry& entry) {
    Json platforms = Json::object();
    // A document that is missing, unparsable or without a "platforms" object counts as having no
    // platforms.
    if (auto text = platform::read_file(launcher_document_path(out)); text.ok()) {
        auto published = parse_json(*text);
        if (published.ok() && published->is_object() && published->contains("platforms") &&
            (*published)["platforms"].is_object())
            platforms = (*published)["platforms"];
    }
    Json fields = Json::object();
    fields["url"] = entry.url;
    fields["version"] = entry.version;
    fields["size"] = entry.size;
    fields["hash"] = entry.hash;
    platforms[entry.platform] = fields;

    // The top-level fields follow the entry just given: adding windows 1.1 beside linux 1.0 yields
    // version 1.1 with both platforms listed.
    Json meta = Json::object();
    meta["version"] = entry.version;
    meta["mandatory"] = entry.mandatory;
    meta["changelog"] = entry.changelog;
    meta["platforms"] = platforms;
    return dump_pretty(meta);
}

}  // namespace morvane::publish
