#pragma once

#include <string>

#include "platform/unique_fd.h"

namespace morvane::testing {

// Everything a child writes to a stream until it closes it.
std::string read_all(const platform::UniqueFd& stream);

}  // namespace morvane::testing
