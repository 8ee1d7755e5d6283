#pragma once

#include <string>

#include "archive/archive_index.h"
#include "core/command.h"
#include "core/folders.h"
#include "net/http_client.h"
#include "platform/confined_folder.h"
#include "updates/cache_delta.h"

namespace morvane {

// One update of the game folder from the archive's index: what to compare against and
// where the entries come from.
struct EntriesUpdate {
    EventSink* events = nullptr;
    HttpClient& client;
    const std::string& archive_address;
    const ArchiveIndex& index;
    const Folders& folders;
    RecordUse record_use = RecordUse::Trusted;
    std::string label = "Downloading game cache...";  // of the progress events
};

// Updated: the game folder holds every entry of the index. FallBack: the index could
// not be used to the end (a server that does not answer ranges, an archive of another
// length, stored bytes that fail their digest), nothing unverified was unpacked, and
// the whole archive is to be fetched instead; `why` says what happened.
struct EntriesOutcome {
    enum class Kind { Updated, FallBack } kind = Kind::Updated;
    std::string why;
};

// Compares every entry with the game folder (through the record of unpacked files,
// unless told to hash them all), then fetches the entries that differ with Range
// requests, a batch of nearby entries per request, checks each entry's stored bytes
// against the index, and unpacks each batch as the whole archive would be unpacked,
// the version file last. Progress counts the bytes to fetch. A batch unpacked stays,
// so an update stopped part-way fetches only what is still missing the next time.
// Failures are the download's and the unpacking's own texts.
Result<EntriesOutcome> update_cache_entries(const EntriesUpdate& update,
                                            platform::ConfinedFolder& game_folder);

}  // namespace morvane
