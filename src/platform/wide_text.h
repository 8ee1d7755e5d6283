#pragma once

#include <string>
#include <string_view>

namespace morvane::platform {

// Between the launcher's UTF-8 text and the UTF-16 the Windows API takes and gives.
// Windows only; a sequence that does not convert becomes U+FFFD.
std::wstring widen(std::string_view text);
std::string narrow(std::wstring_view text);

}  // namespace morvane::platform
