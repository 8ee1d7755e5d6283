#include <windows.h>
// After windows.h, which it needs.
#include <dpapi.h>

#include <memory>

#include "platform/data_protection.h"
#include "platform/system_error.h"

// Sealed bytes are the data protection API's own blob for the current user: the system
// keeps the user's key with the account, so there is no key of the launcher's to store,
// check or lose.

namespace morvane::platform {
namespace {

struct LocalFreer {
    void operator()(BYTE* bytes) const { LocalFree(bytes); }
};

DATA_BLOB blob_of(std::string_view bytes) {
    return DATA_BLOB{static_cast<DWORD>(bytes.size()),
                     reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
}

Error last_error() {
    return make_error(
        system_error_text(std::error_code(static_cast<int>(GetLastError()), std::system_category())));
}

}  // namespace

Result<std::string> protect_for_user(std::string_view plain) {
    DATA_BLOB in = blob_of(plain);
    DATA_BLOB out{};
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return last_error();
    std::unique_ptr<BYTE, LocalFreer> owned(out.pbData);
    return std::string(reinterpret_cast<const char*>(out.pbData), out.cbData);
}

std::optional<std::string> unprotect_for_user(std::string_view sealed) {
    DATA_BLOB in = blob_of(sealed);
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return std::nullopt;
    std::unique_ptr<BYTE, LocalFreer> owned(out.pbData);
    std::string plain(reinterpret_cast<const char*>(out.pbData), out.cbData);
    SecureZeroMemory(out.pbData, out.cbData);
    return plain;
}

Status check_user_key() {
    return {};
}

}  // namespace morvane::platform
