/*
 * Encodes a null-terminated UTF-32 string as UTF-8 by hand, one code unit at a time, and gives up
 * on the whole text at the first unit that is no character.
 */
#include "platform/wide_name.h"

namespace morvane::platform {

std::optional<std::string> utf8_of_wide(const wchar_t* text) {
    std::string utf8;
    for (; *text != L'\0'; ++text) {
        const auto code = static_cast<char32_t>(*text);
        // Tested before any byte is added, so the last branch sees at most 0x10FFFF and four bytes
        // are enough.
        if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
        if (code < 0x80) {
            utf8 += static_cast<char>(code);
        } else if (code < 0x800) {
            // U+00E9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
            utf8 += static_cast<char>(0xC0 | (code >> 6));
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            utf8 += static_cast<char>(0xE0 | (code >> 12));
            utf8 += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            utf8 += static_cast<char>(0xF0 | (code >> 18));
            utf8 += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            utf8 += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return utf8;
}

}  // namespace morvane::platform
