#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/unique_fd.h"

namespace morvane::testing {

// Everything a child writes to a stream until it closes it.
std::string read_all(const platform::UniqueFd& stream);

// The arguments a stand-in program recorded with printf '%s\0', each ended by a NUL.
std::vector<std::string> split_at_nul(std::string_view text);

}  // namespace morvane::testing
