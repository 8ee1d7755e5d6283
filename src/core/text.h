#pragma once

#include <string>
#include <string_view>

namespace morvane {

// Removes white space in the Unicode sense (as well as ASCII) from both ends of UTF-8 text.
std::string_view trim(std::string_view text);

bool is_valid_utf8(std::string_view bytes);

// Decodes UTF-8, replacing every invalid sequence with U+FFFD.
std::string lossy_utf8(std::string_view bytes);

std::string to_ascii_lower(std::string_view text);

// Makes text from elsewhere safe to put inside one line of the launcher log: decoded
// lossily as UTF-8, with line feed, carriage return and tab written as \n, \r and \t
// and every other control character, and the Unicode line and paragraph separators,
// as \u and four hexadecimal digits. What needs no escaping is kept as it is.
std::string escape_for_log(std::string_view text);

}  // namespace morvane
