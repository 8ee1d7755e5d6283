#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdint>

#include "platform/open_external.h"
#include "platform/system_error.h"
#include "platform/wide_text.h"

namespace morvane::platform {

// The verb "open", the address as the file, no parameters, no working folder, no owner
// window, the normal show state. A result of 32 or less is a failure; the system's own
// text for it is the one of GetLastError, which ShellExecuteW sets as well.
Status open_with_default_handler(const std::string& url) {
    std::wstring address = widen(url);
    HINSTANCE result = ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    if (reinterpret_cast<std::intptr_t>(result) > 32) return {};
    DWORD code = GetLastError();
    if (code == ERROR_SUCCESS) code = static_cast<DWORD>(reinterpret_cast<std::intptr_t>(result));
    return make_error(system_error_text(std::error_code(static_cast<int>(code), std::system_category())));
}

}  // namespace morvane::platform
