#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace morvane::platform {

// Seals secrets so that only the current user can open them again, the way the
// desktop's own data protection does: the sealed bytes carry everything needed to
// open them except the user's key, and they are authenticated, so altered bytes or
// bytes sealed under another key never open.

// Seals the bytes under the user's key, creating the key on first use. The error
// text is the system's own when the key cannot be stored or read, and says why when
// the stored key cannot be used.
Result<std::string> protect_for_user(std::string_view plain);

// Opens bytes sealed by protect_for_user. Answers nothing when they do not open:
// no key yet, another user's key, or bytes that are not sealed at all. Never creates
// a key.
std::optional<std::string> unprotect_for_user(std::string_view sealed);

// Whether the user's stored key can be used: succeeds when it can or when there is
// none yet, and otherwise says why not (it does not hold a key, or it or its folder
// belongs to another user). An existing key of the user's own that others could
// read is narrowed to owner-only access, here as on every use.
Status check_user_key();

}  // namespace morvane::platform
