/*
 * Converts a null-terminated UTF-16 name to UTF-8 in two calls of the Windows converter, one to
 * measure and one to fill.
 */
#include <windows.h>

#include <cwchar>

#include "platform/wide_name.h"

namespace morvane::platform {

std::optional<std::string> utf8_of_wide(const wchar_t* text) {
    const int length = static_cast<int>(std::wcslen(text));
    // The converter returns 0 for a zero length as it does for a failure, so an empty name is
    // answered here.
    if (length == 0) return std::string();
    const int size =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return std::nullopt;
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, utf8.data(), size, nullptr, nullptr);
    return utf8;
}

}  // namespace morvane::platform
