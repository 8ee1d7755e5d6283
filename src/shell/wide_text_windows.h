#pragma once

#include <objbase.h>

#include <string>

#include "platform/wide_text.h"

namespace morvane::shell {

// A text the runtime handed over to be freed by the taker, as UTF-8.
inline std::string taken_text(LPWSTR text) {
    if (text == nullptr) return {};
    std::string narrow = platform::narrow(text);
    CoTaskMemFree(text);
    return narrow;
}

}  // namespace morvane::shell
