#include "updates/cache_record.h"

#include "core/json.h"
#include "core/stored_file.h"

namespace morvane {
namespace {

std::filesystem::path record_path(const Folders& folders) {
    return folders.local_launcher_dir() / "cache_files.json";
}

// One entry of the record; anything malformed is left out, so the file is hashed.
std::optional<std::pair<std::string, CacheRecord::File>> read_entry(const Json& entry) {
    if (!entry.is_object()) return std::nullopt;
    const Json* path = find_last_member(entry, "path");
    const Json* size = find_last_member(entry, "size");
    const Json* modified = find_last_member(entry, "modified");
    const Json* sha256 = find_last_member(entry, "sha256");
    if (path == nullptr || !path->is_string() || size == nullptr || !size->is_number_unsigned() ||
        modified == nullptr || !modified->is_number_integer() || sha256 == nullptr || !sha256->is_string())
        return std::nullopt;
    return std::pair{path->get<std::string>(),
                     CacheRecord::File{{size->get<std::uint64_t>(), modified->get<std::int64_t>()},
                                       sha256->get<std::string>()}};
}

}  // namespace

CacheRecord CacheRecord::read(const Folders& folders) {
    CacheRecord record;
    auto document = read_stored_document(record_path(folders));
    if (!document.ok() || !document->is_object()) return record;
    const Json* files = find_last_member(*document, "files");
    if (files == nullptr || !files->is_array()) return record;
    for (const Json& entry : *files)
        if (auto read = read_entry(entry))
            record.m_files.insert_or_assign(read->first, std::move(read->second));
    return record;
}

Status CacheRecord::write(const Folders& folders) const {
    Json files = Json::array();
    for (const auto& [path, file] : m_files)
        files.push_back(Json{{"path", path},
                             {"size", file.stamp.size},
                             {"modified", file.stamp.modified},
                             {"sha256", file.sha256}});
    // The record only saves hashing: one that cannot be used is simply replaced.
    return replace_stored_file(record_path(folders), dump_pretty(Json{{"files", std::move(files)}}),
                               PreviousContent::Usable);
}

const std::string* CacheRecord::digest_if_unchanged(const std::string& path,
                                                    const platform::FileStamp& stamp) const {
    auto found = m_files.find(path);
    if (found == m_files.end() || found->second.stamp != stamp) return nullptr;
    return &found->second.sha256;
}

}  // namespace morvane
