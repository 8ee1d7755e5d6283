#pragma once

#include <string_view>

#include "platform/file_io.h"
#include "platform/result.h"

namespace morvane::platform {

// Writes every byte to the descriptor, going on after short writes and interruptions.
Status write_all(int fd, std::string_view bytes);

// The same for a file that is flushed to the disk before it is renamed into place. A
// piece of whole blocks (kDirectWriteBlock) goes to the disk directly, around the
// system's cache: the flush then finds it there, and no page of the cache has to be
// found for it first, which costs more than the writing on many machines. Other pieces
// go through the cache, handed to the disk in the background as they accumulate, so
// that the flush finds little left to write.
Status write_all_with_writeback(int fd, std::string_view bytes);

}  // namespace morvane::platform
