#include "updates/cache_delta.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "archive/entry_path.h"
#include "crypto/file_digest.h"

namespace morvane {
namespace {

// What looking at one entry's file found: whether it holds the entry's content, and
// the record's new word on it when it had to be hashed.
struct Looked {
    bool holds = false;
    std::optional<CacheRecord::File> hashed;
};

// Whether the file at the path holds the entry's content: the record vouches for a
// file it saw with this stamp, any other file of the right size is hashed.
Looked look_at(const IndexEntry& entry, const std::vector<std::string>& path, const std::string& name,
               platform::ConfinedFolder& game_folder, const CacheRecord& record, RecordUse use) {
    auto file = game_folder.open_for_reading(path);
    if (!file.ok()) return {};
    auto stamp = file->stamp();
    if (!stamp || stamp->size != entry.size) return {};
    if (use == RecordUse::Trusted)
        if (const std::string* recorded = record.digest_if_unchanged(name, *stamp))
            return {*recorded == entry.sha256, std::nullopt};
    auto digest = sha256_of_file_range(*file, 0, stamp->size);
    if (!digest || *digest != entry.sha256) return {};
    return {true, CacheRecord::File{*stamp, *digest}};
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

void record_unpacked_files(const std::vector<const IndexEntry*>& entries,
                           platform::ConfinedFolder& game_folder, CacheRecord& record) {
    for (const IndexEntry* entry : entries) {
        auto name = recorded_path(*entry);
        if (!name) continue;
        auto file = game_folder.open_for_reading(*safe_entry_path(entry->name));
        auto stamp = file.ok() ? file->stamp() : std::nullopt;
        if (stamp && stamp->size == entry->size)
            record.set(*name, {*stamp, entry->sha256});
        else
            record.forget(*name);
    }
}

CacheDelta compare_with_game_folder(const ArchiveIndex& index, platform::ConfinedFolder& game_folder,
                                    CacheRecord& record, RecordUse use) {
    struct Item {
        const IndexEntry* entry;
        std::string name;
        std::vector<std::string> path;
        Looked looked;
    };
    CacheDelta delta;
    std::vector<Item> items;
    for (const IndexEntry& entry : index.entries) {
        if (entry.kind == IndexEntryKind::Folder) {
            delta.folders.push_back(&entry);
            continue;
        }
        if (auto name = recorded_path(entry))
            items.push_back({&entry, *name, *safe_entry_path(entry.name), {}});
    }
    // The files are looked at side by side (a repair hashes them all); the record and
    // the delta learn of them in the index's order.
    const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    std::atomic<std::size_t> next{0};
    auto look = [&](platform::ConfinedFolder folder) {
        for (std::size_t at = next++; at < items.size(); at = next++)
            items[at].looked = look_at(*items[at].entry, items[at].path, items[at].name, folder, record, use);
    };
    {
        std::vector<std::jthread> threads;
        for (unsigned worker = 1; worker < workers && items.size() > 64; ++worker)
            threads.emplace_back(look, game_folder.another_handle());
        look(game_folder.another_handle());
    }
    for (Item& item : items) {
        if (item.looked.hashed) record.set(item.name, std::move(*item.looked.hashed));
        if (item.looked.holds) continue;
        record.forget(item.name);
        delta.files.push_back(item.entry);
        delta.bytes += item.entry->compressed_size;
    }
    return delta;
}

}  // namespace morvane
