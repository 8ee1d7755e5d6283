#pragma once

#include <string_view>

#include "platform/result.h"

namespace morvane::platform {

// Writes every byte to the descriptor, going on after short writes and interruptions.
Status write_all(int fd, std::string_view bytes);

// The same for a file that is flushed to the disk before it is renamed into place: the
// data is handed to the disk in the background as it accumulates, so that the flush
// finds little left to write and the writing overlaps whatever comes before it.
Status write_all_with_writeback(int fd, std::string_view bytes);

}  // namespace morvane::platform
