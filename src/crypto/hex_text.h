#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace morvane {

// The bytes as lowercase hexadecimal digits, two a byte: how digests are written.
std::string hex_text(const unsigned char* bytes, std::size_t size);
std::string hex_text(std::string_view bytes);

// The bytes written as hexadecimal digits, two a byte, in either case; nothing for
// any other text.
std::optional<std::string> hex_bytes(std::string_view text);

}  // namespace morvane
