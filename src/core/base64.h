#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace morvane {

// Standard Base64 with padding.
std::string base64_encode(std::string_view bytes);

// Accepts only the canonical form base64_encode writes: the standard alphabet,
// padding to a multiple of four characters, and zero bits after the last byte.
// Answers nothing for any other text.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace morvane
