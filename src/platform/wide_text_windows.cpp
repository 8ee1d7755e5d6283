/*
 * Converts between UTF-8 and UTF-16, each way in two calls: the first measures the result, the
 * second fills a string of exactly that size.
 */
#include <windows.h>

#include "platform/wide_text.h"

namespace morvane::platform {

std::wstring widen(std::string_view text) {
    if (text.empty()) return {};
    // The length is passed explicitly, so the view needs no terminator and the size counts none.
    int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

std::string narrow(std::wstring_view text) {
    // A zero length is an error to the API, so empty text never gets that far.
    if (text.empty()) return {};
    int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                   nullptr, nullptr);
    std::string narrow_text(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow_text.data(), size,
                        nullptr, nullptr);
    return narrow_text;
}

}  // namespace morvane::platform
