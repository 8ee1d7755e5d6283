#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>

#include "platform/file_io.h"
#include "platform/system_error.h"
#include "platform/wide_text.h"

// Files go through the C runtime, whose error numbers and texts are those of the Linux
// build; the system handles beneath are opened non-inheritable, so no started program
// receives them. Who may read a file is the folder's say: the user's profile folders,
// where the launcher keeps its files, give access to the user (and the system) alone.

namespace morvane::platform {
namespace {

constexpr int kNoInherit = _O_BINARY | _O_NOINHERIT;

Error last_error() {
    return make_error(system_error_text(errno));
}

Error last_system_error() {
    return make_error(
        system_error_text(std::error_code(static_cast<int>(GetLastError()), std::system_category())));
}

int open_file(const std::filesystem::path& path, int flags) {
    return ::_wopen(path.c_str(), flags | kNoInherit, _S_IREAD | _S_IWRITE);
}

Status write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const unsigned piece = static_cast<unsigned>(std::min<std::size_t>(bytes.size(), 1u << 30));
        int written = ::_write(fd, bytes.data(), piece);
        if (written < 0) return last_error();
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return {};
}

Status read_all(int fd, std::string& content, std::size_t limit) {
    char buffer[65536];
    while (content.size() < limit) {
        const unsigned wanted = static_cast<unsigned>(std::min(sizeof buffer, limit - content.size()));
        int count = ::_read(fd, buffer, wanted);
        if (count == 0) break;
        if (count < 0) return last_error();
        content.append(buffer, static_cast<size_t>(count));
    }
    return {};
}

std::filesystem::path temporary_sibling(const std::filesystem::path& path) {
    static std::atomic<unsigned> counter{0};
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    return path.parent_path() /
           (L"." + path.filename().wstring() + L"." + std::to_wstring(GetCurrentProcessId()) + L"." +
            std::to_wstring(stamp) + L"." + std::to_wstring(counter.fetch_add(1)) + L".tmp");
}

// The owner of what the handle refers to, compared with the user the launcher runs as.
Result<Owner> owner_of(HANDLE handle);

}  // namespace

Result<Owner> keep_private(const UniqueFd& fd) {
    auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd.get()));
    if (handle == INVALID_HANDLE_VALUE) return last_error();
    return owner_of(handle);
}

Status create_private_folder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return make_error(system_error_text(error));
    return {};
}

Result<std::string> read_file(const std::filesystem::path& path) {
    UniqueFd fd(open_file(path, _O_RDONLY));
    if (!fd.valid()) return last_error();
    std::string content;
    MORVANE_TRY_STATUS(read_all(fd.get(), content, std::string::npos));
    return content;
}

Result<std::string> read_file_prefix(const std::filesystem::path& path, std::size_t max_bytes) {
    UniqueFd fd(open_file(path, _O_RDONLY));
    if (!fd.valid()) return last_error();
    std::string content;
    MORVANE_TRY_STATUS(read_all(fd.get(), content, max_bytes));
    return content;
}

Status write_file(const std::filesystem::path& path, std::string_view bytes, FileAccess) {
    UniqueFd fd(open_file(path, _O_WRONLY | _O_CREAT | _O_TRUNC));
    if (!fd.valid()) return last_error();
    MORVANE_TRY_STATUS(write_all(fd.get(), bytes));
    if (::_close(fd.release()) != 0) return last_error();
    return {};
}

Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes, FileAccess) {
    auto temporary = temporary_sibling(path);
    UniqueFd fd(open_file(temporary, _O_WRONLY | _O_CREAT | _O_EXCL));
    if (!fd.valid()) return last_error();
    auto fail = [&](Error error) {
        fd.reset();
        ::_wunlink(temporary.c_str());
        return error;
    };
    if (auto written = write_all(fd.get(), bytes); !written.ok())
        return fail(std::move(written).take_error());
    if (::_commit(fd.get()) != 0) return fail(last_error());
    if (::_close(fd.release()) != 0) return fail(last_error());
    if (!MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return fail(last_system_error());
    return {};
}

// Opened for appending only: the system then puts every write at the file's current
// end itself, so lines of concurrent writers never overwrite each other.
Result<AppendFile> AppendFile::open(const std::filesystem::path& path) {
    HANDLE handle = CreateFileW(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return last_system_error();
    int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return last_error();
    }
    return AppendFile(UniqueFd(fd));
}

Status AppendFile::write(std::string_view bytes) {
    return write_all(m_fd.get(), bytes);
}

namespace {

Result<Owner> owner_of(HANDLE handle) {
    // The owner's identity, read from the object's security descriptor.
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD result = GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                                   nullptr, nullptr, &descriptor);
    if (result != ERROR_SUCCESS)
        return make_error(
            system_error_text(std::error_code(static_cast<int>(result), std::system_category())));
    std::unique_ptr<void, decltype(&LocalFree)> owned(descriptor, &LocalFree);
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return last_system_error();
    std::unique_ptr<void, decltype(&CloseHandle)> token_owned(token, &CloseHandle);
    alignas(TOKEN_USER) unsigned char buffer[SECURITY_MAX_SID_SIZE + sizeof(TOKEN_USER)];
    DWORD size = 0;
    if (!GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size)) return last_system_error();
    auto* user = reinterpret_cast<TOKEN_USER*>(buffer);
    // A file the user made while elevated belongs to the administrators; it is theirs too.
    if (EqualSid(owner, user->User.Sid)) return Owner::CurrentUser;
    alignas(SID) unsigned char admins[SECURITY_MAX_SID_SIZE];
    DWORD admins_size = sizeof admins;
    if (CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &admins_size) &&
        EqualSid(owner, admins))
        return Owner::CurrentUser;
    return Owner::OtherUser;
}

}  // namespace

}  // namespace morvane::platform
