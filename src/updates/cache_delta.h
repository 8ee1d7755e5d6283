#pragma once

#include <cstdint>
#include <vector>

#include "archive/archive_index.h"
#include "platform/confined_folder.h"
#include "updates/cache_record.h"

namespace morvane {

// Whether the record of unpacked files may vouch for a file whose size and time it
// saw, or every file is hashed (a repair).
enum class RecordUse { Trusted, Ignored };

// What the game folder lacks of an indexed archive: the file entries whose content is
// not on disk, in the archive's order, with the bytes they take to fetch, and the
// folder entries (which cost nothing to fetch). Files found to hold their entry's
// content are recorded as such, with the stamp they have now.
struct CacheDelta {
    std::vector<const IndexEntry*> files;
    std::vector<const IndexEntry*> folders;
    std::uint64_t bytes = 0;
};

// The record's name of an entry's file: its safe path joined with "/", or nothing
// when the entry is never unpacked (an unsafe name, not a file).
std::optional<std::string> recorded_path(const IndexEntry& entry);

// The record learns each unpacked entry's file as it is now, with the content the index
// gives it; a file missing or of another size is forgotten.
void record_unpacked_files(const std::vector<const IndexEntry*>& entries,
                           platform::ConfinedFolder& game_folder, CacheRecord& record);

CacheDelta compare_with_game_folder(const ArchiveIndex& index, platform::ConfinedFolder& game_folder,
                                    CacheRecord& record, RecordUse use);

}  // namespace morvane
