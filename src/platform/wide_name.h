#pragma once

#include <optional>
#include <string>

namespace morvane::platform {

// The UTF-8 form of a name a library hands out in wide characters (UTF-16 on Windows,
// UTF-32 elsewhere); nothing when it holds a code unit that is no character, so a name
// that cannot be told faithfully is never guessed at.
std::optional<std::string> utf8_of_wide(const wchar_t* text);

}  // namespace morvane::platform
