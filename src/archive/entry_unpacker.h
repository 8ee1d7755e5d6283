#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "archive/archive_index.h"
#include "archive/file_committer.h"
#include "archive/unpack_bounds.h"
#include "platform/confined_folder.h"
#include "platform/unique_fd.h"

namespace morvane {

// One entry's stored bytes, whole and already trusted: held in memory, or lying at
// `offset` in an open file (which the pointer keeps open until they are read).
struct StoredEntry {
    IndexEntry entry;  // the name, kind, method, flags, CRC and both sizes count
    std::string memory;
    std::shared_ptr<const platform::UniqueFd> file;
    std::uint64_t offset = 0;
};

// Whether every entry was added (the files written last then take their place), or the
// work stops part-way: what was added is unpacked, yet the files written last, which
// would vouch for the rest, are dropped.
enum class UnpackEnd { Complete, Abandoned };

// How the unpacked files are ordered and made durable.
struct EntryUnpackOptions {
    UnpackLimits limits = kArchiveLimits;
    // Whether finish() syncs the file system before the files written last.
    bool sync_at_end = true;
    // The file that vouches for all the others (the cache's version file) takes its
    // place only after every other entry has, so a run that stops part-way never leaves
    // it claiming what is not there.
    std::vector<std::string> written_last;
    // Run on each entry's stored bytes before they are decoded, beside the others'; a
    // failure stops the unpacking there (UnpackStage::Refused).
    std::function<Status(const StoredEntry&)> check_stored;
};

// Unpacks entries beside each other, several at a time, each with the archive reader's
// own decoder and checks (method, CRC) from a local header rebuilt with its stated
// sizes, into a new file that is no larger than the entry stated or its compressed
// size allows. The files take their names in the order the entries were added, as if
// unpacked one after the other: a later entry of the same name wins, and the first
// failure in that order is the one answered, after which no later entry takes its
// name. Names that are unsafe, empty or not UTF-8 are skipped, as are entries that are
// neither files nor folders. The files reach the disk together with one sync of the
// file system in finish(), and only then the ones written last, each flushed.
class EntryUnpacker {
public:
    // Entries in hand at once, whatever their size, and the bytes held in memory for
    // them (an entry larger than that is taken alone).
    static constexpr std::size_t kMaxInHand = 64;
    static constexpr std::size_t kMaxHeldBytes = std::size_t{16} << 20;

    // A thread that cannot be made throws std::system_error.
    EntryUnpacker(platform::ConfinedFolder& target, EntryUnpackOptions options);
    // Stops the work: the files not yet committed are dropped.
    ~EntryUnpacker();
    EntryUnpacker(const EntryUnpacker&) = delete;
    EntryUnpacker& operator=(const EntryUnpacker&) = delete;

    // Queues the entry, waiting while too much is in hand. Answers the first failure so
    // far, if there is one: the entry is then dropped, and finish() still puts in place
    // what came before the failure.
    std::optional<UnpackFailure> add(StoredEntry entry);
    // The first failure so far, without waiting for the entries still in hand.
    std::optional<UnpackFailure> failure();
    // Waits for every entry added; the files then reach the disk and, if complete, the
    // ones written last take their names. Answers the first failure.
    std::optional<UnpackFailure> finish(UnpackEnd end = UnpackEnd::Complete);

private:
    struct Slot;
    void work(platform::ConfinedFolder folder);
    void unpack_slot(Slot& slot, platform::ConfinedFolder& folder, std::vector<char>& buffer);
    void settle_locked();
    bool room_for(std::size_t bytes) const;

    platform::ConfinedFolder& m_target;
    EntryUnpackOptions m_options;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::unique_ptr<Slot>> m_slots;  // in the order added, until committed
    std::size_t m_held_bytes = 0;
    std::uint64_t m_reserved = 0;  // the stated sizes of every entry taken, held to the bound
    std::uint64_t m_entries = 0;
    bool m_stopping = false;
    std::optional<UnpackFailure> m_failure;
    std::optional<platform::ReplacementFile> m_held_back;
    FileCommitter m_committer{platform::CommitDurability::AtNextSync};
    std::vector<std::thread> m_workers;  // last: they use everything above
};

}  // namespace morvane
