#pragma once

#include "archive/archive_index.h"
#include "platform/result.h"
#include "platform/unique_fd.h"

namespace morvane {

// Indexes an open ZIP archive made by any tool: where each entry's local header and stored
// bytes lie (as its central directory places them), its method, flags, CRC and sizes,
// the SHA-256 of its stored bytes and of its content, and the archive's own size and
// SHA-256. The entries come in the order of their data in the file, which is the order
// the launcher unpacks them in. An entry that cannot be read whole (encrypted, an
// unknown method, damaged) is refused: the launcher could not unpack it either.
Result<ArchiveIndex> index_archive(const platform::UniqueFd& archive);

}  // namespace morvane
