#include <windows.h>

#include <cstring>

#include "platform/system_error.h"
#include "platform/wide_text.h"

namespace morvane::platform {
namespace {

// The system's own message for an error code of GetLastError, without the line end
// that FormatMessage puts after it.
std::string windows_message(DWORD code) {
    wchar_t* buffer = nullptr;
    DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text =
        length > 0 && buffer != nullptr ? narrow(std::wstring_view(buffer, length)) : std::string();
    LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text.empty() ? "Unknown error" : text;
}

}  // namespace

// Error numbers are the C runtime's (errno), as the file functions give them.
std::string system_error_text(int error_number) {
    return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) + ")";
}

// Codes of the system category are the system's own (GetLastError).
std::string system_error_text(const std::error_code& error) {
    if (error.category() == std::system_category())
        return windows_message(static_cast<DWORD>(error.value())) + " (os error " +
               std::to_string(error.value()) + ")";
    if (error.category() == std::generic_category()) return system_error_text(error.value());
    return error.message();
}

}  // namespace morvane::platform
