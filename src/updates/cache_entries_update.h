#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "archive/archive_index.h"
#include "core/command.h"
#include "core/download_stops.h"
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
    // What lets cancel_download stop the requests, and the command's deadline.
    std::shared_ptr<const DownloadStops> stops;
    std::uint64_t stops_noted = 0;
    std::chrono::steady_clock::time_point deadline =
        std::chrono::steady_clock::now() + std::chrono::minutes(10);
    // A request that brings nothing this long fails.
    std::chrono::milliseconds stall_timeout{0};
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
// requests, nearby entries in one request (a server that answers with the whole file
// brings them all in that one answer), checks each entry's stored bytes against the
// index as they arrive, and unpacks each entry as soon as it has passed, beside the
// fetching, with the rules the whole archive is unpacked by, the version file last.
// Progress counts the bytes to fetch. An entry unpacked stays, so an update stopped
// part-way fetches only what is still missing the next time. Failures are the
// download's ("Download cancelled" included) and the unpacking's own texts.
Result<EntriesOutcome> update_cache_entries(const EntriesUpdate& update,
                                            platform::ConfinedFolder& game_folder);

}  // namespace morvane
