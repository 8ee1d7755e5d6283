#include <windows.h>
// After windows.h, which it needs.
#include <knownfolders.h>
#include <shlobj.h>

#include <memory>
#include <string>

#include "platform/known_folders.h"

namespace morvane::platform {
namespace {

struct CoTaskMemFreer {
    void operator()(wchar_t* text) const { CoTaskMemFree(text); }
};

// The known folder with default flags and no access token; nothing when the system
// cannot tell.
std::optional<std::filesystem::path> known_folder(REFKNOWNFOLDERID id) {
    wchar_t* raw = nullptr;
    HRESULT result = SHGetKnownFolderPath(id, 0, nullptr, &raw);
    std::unique_ptr<wchar_t, CoTaskMemFreer> path(raw);
    if (FAILED(result) || !path || path.get()[0] == L'\0') return std::nullopt;
    return std::filesystem::path(path.get());
}

}  // namespace

std::optional<std::filesystem::path> roaming_app_data_dir() {
    return known_folder(FOLDERID_RoamingAppData);
}

std::optional<std::filesystem::path> local_app_data_dir() {
    return known_folder(FOLDERID_LocalAppData);
}

std::optional<std::filesystem::path> profile_dir() {
    return known_folder(FOLDERID_Profile);
}

std::filesystem::path temp_dir() {
    wchar_t buffer[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
    if (length == 0 || length > MAX_PATH) return std::filesystem::path(L"C:\\Windows\\Temp");
    return std::filesystem::path(std::wstring(buffer, length)).parent_path();
}

// Grows the buffer until the whole path fits: a path may be longer than MAX_PATH.
std::filesystem::path current_executable() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return {};
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace morvane::platform
