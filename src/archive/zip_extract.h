#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/unpack_bounds.h"
#include "platform/confined_folder.h"
#include "platform/unique_fd.h"

namespace morvane {

// Whether the unpacking syncs the file system once its files are in place, or leaves
// that to a caller that unpacks several archives and syncs after the last.
enum class FileSystemSync { AtEnd, LeftToCaller };

struct UnpackOptions {
    UnpackLimits limits = kArchiveLimits;
    FileSystemSync sync = FileSystemSync::AtEnd;
    // The file that vouches for all the others (the cache's version file): wherever it
    // stands in the archive it takes its place only after every other entry has, so
    // a run that stops part-way never leaves it claiming what is not there.
    std::vector<std::string> written_last;
};

// Unpacks the ZIP archive in the open file into the folder, as if entry by entry in the
// archive's order (several are decoded beside each other where the archive is plain
// enough, see plan_direct_entries), streaming each entry to a new file that replaces
// the old one only once all its data has passed the reader's checks. The files are made durable together
// with one sync of the folder's file system once all are in place, and only then the
// files written last, each flushed before and after its name: a power cut before that
// may tear a file, never one the version file vouches for. The central directory's counts,
// sizes and compression ratios are held against the limits before anything is
// written, and no entry may write more than it stated or than its compressed size
// allows. Entry names are taken as UTF-8 whatever the
// process locale; entries with unsafe, empty or undecodable names and entries that
// are neither files nor folders (links) are skipped. Entries unpacked before a
// failure stay.
std::optional<UnpackFailure> unpack_zip(const platform::UniqueFd& archive, platform::ConfinedFolder& target,
                                        const UnpackOptions& options = {});

}  // namespace morvane
