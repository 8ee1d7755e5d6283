#include "updates/cache_delta.h"

#include <string>

#include "archive/entry_path.h"
#include "crypto/sha256.h"

namespace morvane {
namespace {

constexpr std::size_t kHashBlock = std::size_t{1} << 20;

std::optional<std::string> digest_of(const platform::UniqueFd& file, std::uint64_t size) {
    Sha256 digest;
    std::string block;
    for (std::uint64_t offset = 0; offset < size;) {
        block.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size - offset, kHashBlock)));
        if (!file.read_at(offset, block.data(), block.size())) return std::nullopt;
        digest.update(block);
        offset += block.size();
    }
    return digest.finish_hex();
}

// Whether the file at the path holds the entry's content: the record vouches for a
// file it saw with this stamp, any other file of the right size is hashed.
bool holds_content(const IndexEntry& entry, const std::vector<std::string>& path, const std::string& name,
                   platform::ConfinedFolder& game_folder, CacheRecord& record, RecordUse use) {
    auto file = game_folder.open_for_reading(path);
    if (!file.ok()) return false;
    auto stamp = file->stamp();
    if (!stamp || stamp->size != entry.size) return false;
    if (use == RecordUse::Trusted)
        if (const std::string* recorded = record.digest_if_unchanged(name, *stamp))
            return *recorded == entry.sha256;
    auto digest = digest_of(*file, stamp->size);
    if (!digest || *digest != entry.sha256) return false;
    record.set(name, {*stamp, *digest});
    return true;
}

std::string joined(const std::vector<std::string>& path) {
    std::string text;
    for (const std::string& part : path) text += (text.empty() ? "" : "/") + part;
    return text;
}

}  // namespace

std::optional<std::string> recorded_path(const IndexEntry& entry) {
    if (entry.kind != IndexEntryKind::File) return std::nullopt;
    auto path = safe_entry_path(entry.name);
    if (!path || path->empty()) return std::nullopt;
    return joined(*path);
}

CacheDelta compare_with_game_folder(const ArchiveIndex& index, platform::ConfinedFolder& game_folder,
                                    CacheRecord& record, RecordUse use) {
    CacheDelta delta;
    for (const IndexEntry& entry : index.entries) {
        if (entry.kind == IndexEntryKind::Folder) {
            delta.folders.push_back(&entry);
            continue;
        }
        auto name = recorded_path(entry);
        if (!name) continue;
        const auto path = *safe_entry_path(entry.name);
        if (holds_content(entry, path, *name, game_folder, record, use)) continue;
        record.forget(*name);
        delta.files.push_back(&entry);
        delta.bytes += entry.compressed_size;
    }
    return delta;
}

}  // namespace morvane
