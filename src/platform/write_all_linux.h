#pragma once

#include <string_view>

#include "platform/result.h"

namespace morvane::platform {

// Writes every byte to the descriptor, going on after short writes and interruptions.
Status write_all(int fd, std::string_view bytes);

}  // namespace morvane::platform
