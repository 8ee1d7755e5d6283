#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace morvane {

// Reserves room for a body of the announced size, so a large download is not copied
// each time the buffer doubles. The announcement comes from the network, so it is
// trusted only up to a ceiling, and a reservation the system refuses is skipped:
// the buffer then grows as bytes actually arrive.
void reserve_for_body(std::string& buffer, std::optional<std::uint64_t> announced_size);

// Appends a piece of the body; running out of memory is a failure, never a crash.
Status append_body(std::string& buffer, std::string_view bytes);

}  // namespace morvane
