#pragma once

#include <optional>
#include <string>

#include "platform/confined_folder.h"
#include "platform/unique_fd.h"

namespace morvane {

// Where unpacking stopped: at the archive's central directory (missing, damaged or
// spanning several disks), or at one entry (unreadable, encrypted, an unsupported
// method, a file that could not be written). `message` is the reader's or the
// system's own text.
enum class UnpackStage { Directory, Entry };
struct UnpackFailure {
    UnpackStage stage;
    std::string message;
};

// Unpacks the ZIP archive in the open file into the folder, entry by entry in the
// archive's order, streaming each entry to its file. Entries with unsafe names and
// entries that are neither files nor folders (links) are skipped. Entries unpacked
// before a failure stay.
std::optional<UnpackFailure> unpack_zip(const platform::UniqueFd& archive, platform::ConfinedFolder& target);

}  // namespace morvane
