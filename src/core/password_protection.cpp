/*
 * Seals passwords into marked Base64 text and opens them again. readable_password reports no
 * failure: when the marker is absent, the Base64 does not decode or the seal does not open, the
 * caller gets the stored text back as it was.
 */
#include "core/password_protection.h"

#include "core/base64.h"
#include "platform/data_protection.h"

namespace morvane {

Result<std::string> protect_password(std::string_view password) {
    auto sealed = MORVANE_TRY(platform::protect_for_user(password));
    return std::string(kProtectedMarker) + base64_encode(sealed);
}

std::string readable_password(std::string_view stored) {
    if (!carries_protected_marker(stored)) return std::string(stored);
    auto sealed = base64_decode(stored.substr(kProtectedMarker.size()));
    if (!sealed) return std::string(stored);
    auto opened = platform::unprotect_for_user(*sealed);
    return opened ? std::move(*opened) : std::string(stored);
}

bool carries_protected_marker(std::string_view stored) {
    return stored.starts_with(kProtectedMarker);
}

Status check_password_key() {
    return platform::check_user_key();
}

}  // namespace morvane
