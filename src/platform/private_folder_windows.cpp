#include <windows.h>

#include <random>
#include <string>

#include "platform/private_folder.h"
#include "platform/system_error.h"
#include "platform/wide_text.h"

// The shared temporary folder of Windows is the user's own (inside the profile), so the
// folder's access list already keeps others out; what is checked here is that the
// folder is a real folder and not a link put in its place.

namespace morvane::platform {
namespace {

Error last_system_error() {
    return make_error(
        system_error_text(std::error_code(static_cast<int>(GetLastError()), std::system_category())));
}

Error not_ours(const std::filesystem::path& folder) {
    return make_error(folder.string() + " is not a folder of the current user");
}

// The account name, or "user" when the system cannot tell or it is unfit for a file name.
std::string user_name() {
    wchar_t buffer[257];
    DWORD size = 257;
    if (GetUserNameW(buffer, &size) && size > 1) {
        std::string name = narrow(std::wstring_view(buffer, size - 1));
        if (name != "." && name != ".." && name.find_first_of("\\/:*?\"<>|") == std::string::npos)
            return name;
    }
    return "user";
}

std::int64_t nanoseconds(const FILETIME& time) {
    ULARGE_INTEGER value{};
    value.LowPart = time.dwLowDateTime;
    value.HighPart = time.dwHighDateTime;
    return static_cast<std::int64_t>(value.QuadPart) * 100;
}

// Opens the object itself, not what a link in its place points to.
HANDLE open_without_following(const std::filesystem::path& path) {
    return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

}  // namespace

Status ensure_private_folder(const std::filesystem::path& folder) {
    std::error_code ignored;
    std::filesystem::create_directories(folder.parent_path(), ignored);
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return last_system_error();
    DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return last_system_error();
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return not_ours(folder);
    return {};
}

Result<std::filesystem::path> user_private_folder(const std::filesystem::path& parent,
                                                  std::string_view prefix) {
    const auto named = parent / widen(std::string(prefix) + "-" + user_name());
    if (ensure_private_folder(named).ok()) return named;
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        auto fresh = named;
        fresh += L"-" + std::to_wstring(random());
        if (CreateDirectoryW(fresh.c_str(), nullptr)) return fresh;
        if (GetLastError() != ERROR_ALREADY_EXISTS) return last_system_error();
    }
    return last_system_error();
}

Result<FileIdentity> identify_file(const std::filesystem::path& path) {
    HANDLE handle = open_without_following(path);
    if (handle == INVALID_HANDLE_VALUE) return last_system_error();
    BY_HANDLE_FILE_INFORMATION info{};
    bool read = GetFileInformationByHandle(handle, &info);
    if (!read) {
        Error error = last_system_error();
        CloseHandle(handle);
        return error;
    }
    CloseHandle(handle);
    if ((info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
        return make_error(path.string() + " is not a regular file");
    // The change time of a Windows file is its last write; the file index is its inode.
    const std::int64_t written = nanoseconds(info.ftLastWriteTime);
    return FileIdentity{info.dwVolumeSerialNumber,
                        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
                        (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow, written,
                        written};
}

}  // namespace morvane::platform
