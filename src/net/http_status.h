#pragma once

#include <string_view>

namespace morvane {

// The standard reason phrase of an HTTP status code, whatever the server sent,
// or "<unknown status code>" for a code without one.
std::string_view standard_reason_phrase(long status);

}  // namespace morvane
