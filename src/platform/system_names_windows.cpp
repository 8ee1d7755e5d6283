#include <windows.h>

#include <algorithm>

#include "platform/system_names.h"
#include "platform/wide_text.h"

namespace morvane::platform {

std::string_view system_name() {
    return "windows";
}

std::string executable_name(std::string_view base) {
    return std::string(base) + ".exe";
}

// NTFS compares names as the system's ordinal comparison ignoring case does, not as any
// locale would.
bool same_file_path(std::span<const std::string> a, std::span<const std::string> b) {
    return std::ranges::equal(a, b, [](const std::string& left, const std::string& right) {
        const std::wstring wide_left = widen(left);
        const std::wstring wide_right = widen(right);
        return CompareStringOrdinal(wide_left.c_str(), static_cast<int>(wide_left.size()), wide_right.c_str(),
                                    static_cast<int>(wide_right.size()), TRUE) == CSTR_EQUAL;
    });
}

}  // namespace morvane::platform
