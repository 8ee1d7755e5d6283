/*
 * Answers with Linux's naming rules: no suffix, and case counts.
 */
#include <algorithm>

#include "platform/system_names.h"

namespace morvane::platform {

std::string_view system_name() {
    return "linux";
}

std::string executable_name(std::string_view base) {
    return std::string(base);
}

bool same_file_path(std::span<const std::string> a, std::span<const std::string> b) {
    // Differing lengths are unequal, so {"a"} never matches {"a", "b"}.
    return std::ranges::equal(a, b);
}

}  // namespace morvane::platform
