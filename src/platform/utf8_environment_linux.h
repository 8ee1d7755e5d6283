#pragma once

#include <optional>
#include <string>
#include <vector>

namespace morvane::platform {

// The environment under which a started program decodes its arguments and the text it
// reads as UTF-8, as the launcher writes them. A program takes its character set from
// the locale of LC_ALL, else LC_CTYPE, else LANG: when that names no UTF-8 locale (the
// POSIX locale, or none at all), the answer is the environment with LC_CTYPE set to
// C.UTF-8 and every other category left as it was; nothing when it needs no change.
std::optional<std::vector<std::string>> utf8_environment(const char* const* environment);

}  // namespace morvane::platform
