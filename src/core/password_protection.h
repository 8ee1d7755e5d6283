#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"

namespace morvane {

// How a password is kept in the characters file: this marker, then the Base64 of
// the bytes the user's data protection sealed. The seal is authenticated, so a
// plain value that happens to start with the marker still never opens as one.
inline constexpr std::string_view kProtectedMarker = "morvane-protected:v1:";

// The protected form of the password, for the current user only.
Result<std::string> protect_password(std::string_view password);

// The password a stored value stands for: the opened password when the value is
// protected for the current user, otherwise the stored text unchanged (a plain
// value from an older file, or a value protected for someone else).
std::string readable_password(std::string_view stored);

bool carries_protected_marker(std::string_view stored);

// Succeeds when the key passwords are protected with is usable or not made yet;
// otherwise says why it cannot be used.
Status check_password_key();

}  // namespace morvane
