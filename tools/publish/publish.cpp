#include "publish.h"

#include <array>
#include <system_error>

#include "archive/zip_signature.h"
#include "cache_archive.h"
#include "core/json.h"
#include "core/text.h"
#include "crypto/sha256.h"
#include "download/payload.h"
#include "launcher_document.h"
#include "platform/confined_folder.h"
#include "platform/file_io.h"
#include "tree_output.h"
#include "updates/archive_indexer.h"
#include "updates/manifest.h"

namespace morvane::publish {
namespace {

// A version becomes a path segment on the website and part of download addresses,
// so only characters that need no escaping in either are accepted.
Status check_version(const std::string& version) {
    if (trim(version).empty()) return make_error("the version is empty");
    if (version == "." || version == "..") return make_error("the version cannot be " + version);
    for (char c : version) {
        bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '-' || c == '_' || c == '+';
        if (!allowed) return make_error("the version may hold only letters, digits and . - _ +: " + version);
    }
    return {};
}

}  // namespace

Result<Written> publish_client(const std::filesystem::path& out, const ClientRelease& release) {
    MORVANE_TRY_STATUS(check_version(release.version));
    auto jar = MORVANE_TRY(read_input(release.jar));
    if (!passes_zip_signature(jar)) return make_error(release.jar.string() + " is not a ZIP archive (JAR)");

    FileEntry entry{"standalone", release.version, release.url,
                    jar.size(),   sha256_hex(jar), release.changelog};
    Manifest manifest{LatestVersions{release.version, std::nullopt, std::nullopt, std::nullopt}, {entry}};
    const Written written{out / "download/standalone" / release.version, out / "manifest.json"};
    MORVANE_TRY_STATUS(write_output(written[0], jar));
    MORVANE_TRY_STATUS(write_output(written[1], dump_pretty(to_json(manifest))));
    return written;
}

namespace {

// The archive either comes whole or is made from the folder.
Status stage_cache_archive(const CacheRelease& release, const std::filesystem::path& staged) {
    if (!release.archive) return write_cache_archive(release.folder, release.version, staged);
    auto start = platform::read_file_prefix(*release.archive, 4);
    if (!start.ok()) return make_error("cannot read " + release.archive->string() + ": " + start.error());
    if (!passes_zip_signature(*start)) return make_error(release.archive->string() + " is not a ZIP archive");
    // Copied, not read in: an archive may be larger than the memory at hand.
    std::error_code error;
    std::filesystem::copy_file(*release.archive, staged, std::filesystem::copy_options::overwrite_existing,
                               error);
    if (error) return make_error("cannot copy " + release.archive->string() + ": " + error.message());
    return {};
}

Result<ArchiveIndex> index_file(const std::filesystem::path& path) {
    auto folder = MORVANE_TRY(platform::ConfinedFolder::open(path.parent_path()));
    const std::array<std::string, 1> name{path.filename().string()};
    auto file = MORVANE_TRY(folder.open_for_reading(name));
    return index_archive(file);
}

Result<ArchiveIndex> stage_indexed_archive(const CacheRelease& release, const std::filesystem::path& staged) {
    MORVANE_TRY_STATUS(stage_cache_archive(release, staged));
    auto index = index_file(staged);
    if (!index.ok()) return make_error("cannot index the cache archive: " + index.error());
    return index;
}

}  // namespace

Result<Written> publish_cache(const std::filesystem::path& out, const CacheRelease& release) {
    MORVANE_TRY_STATUS(check_version(release.version));
    if (!release.archive && !std::filesystem::is_directory(release.folder))
        return make_error(release.folder.string() + " is not a folder");
    auto folder = out / "download/morvane";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    auto staged = folder / ".cache.zip.part";
    auto index = stage_indexed_archive(release, staged);
    if (!index.ok()) {
        std::filesystem::remove(staged, error);
        return std::move(index).take_error();
    }
    // A launcher that meets an index and an archive of different publications finds the
    // archive's size or the entries' digests wrong and takes the whole archive; both are
    // in place before the version text that sends launchers to them.
    std::filesystem::rename(staged, folder / "cache.zip", error);
    if (error) return make_error("cannot write " + (folder / "cache.zip").string() + ": " + error.message());
    // On one line: the index is fetched at every update, and indentation would add a
    // third to what every player downloads.
    MORVANE_TRY_STATUS(write_output(folder / "cache.zip.index.json", dump_compact(to_json(*index))));
    MORVANE_TRY_STATUS(write_output(folder / "cache_version.txt", release.version));
    return Written{folder / "cache.zip", folder / "cache.zip.index.json", folder / "cache_version.txt"};
}

Result<Written> publish_launcher(const std::filesystem::path& out, const LauncherRelease& release) {
    MORVANE_TRY_STATUS(check_version(release.version));
    std::string extension = to_ascii_lower(release.installer.extension().string());
    if (extension != ".exe" && extension != ".msi")
        return make_error("the installer must be an .exe or an .msi file");
    auto installer = MORVANE_TRY(read_input(release.installer));
    if (installer.size() < 1024 || !has_installer_signature(installer))
        return make_error(release.installer.string() + " does not look like an installer");
    std::string name = "morvane-launcher-" + release.version + extension;
    std::string url = release.base + "/download/launcher/" + name;
    if (!is_launcher_installer_url(url, {host_of(release.base)}))
        return make_error("the installer address would be refused by the launcher: " + url);

    const std::string meta =
        launcher_document_with(out, {"windows", url, release.version, installer.size(), sha256_hex(installer),
                                     release.mandatory, release.changelog});
    const Written written{out / "download/launcher" / name, launcher_document_path(out)};
    MORVANE_TRY_STATUS(write_output(written[0], installer));
    MORVANE_TRY_STATUS(write_output(written[1], meta));
    return written;
}

Result<Written> publish_news(const std::filesystem::path& out, const std::filesystem::path& document) {
    auto text = MORVANE_TRY(read_input(document));
    auto parsed = parse_json(text);
    if (!parsed.ok()) return make_error(document.string() + " is not JSON: " + parsed.error());
    MORVANE_TRY_STATUS(write_output(out / "api/updates/latest", dump_pretty(*parsed)));
    return Written{out / "api/updates/latest"};
}

Result<Written> publish_config(const std::filesystem::path& out, const ConfigRelease& release) {
    Json config = Json::object();
    config["base_url"] = release.base_url;
    if (release.manifest_url || release.download_pattern) {
        Json client = Json::object();
        if (release.manifest_url) client["manifest_url"] = *release.manifest_url;
        if (release.download_pattern) client["download_pattern"] = *release.download_pattern;
        config["client"] = client;
    }
    if (release.cache_version_url || release.cache_download_url) {
        Json cache = Json::object();
        if (release.cache_version_url) cache["version_url"] = *release.cache_version_url;
        if (release.cache_download_url) cache["download_url"] = *release.cache_download_url;
        config["cache"] = cache;
    }
    MORVANE_TRY_STATUS(write_output(out / "api/launcher/config", dump_pretty(config)));
    return Written{out / "api/launcher/config"};
}

}  // namespace morvane::publish
