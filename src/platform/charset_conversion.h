#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace morvane::platform {

// Converts text in the named charset to UTF-8, each sequence that does not decode
// becoming U+FFFD. Answers nothing when the system knows no charset of that name.
std::optional<std::string> convert_to_utf8(std::string_view bytes, std::string_view charset);

}  // namespace morvane::platform
