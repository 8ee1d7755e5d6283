#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <sddl.h>
#include <windows.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/private_folder.h"
#include "platform/system_error.h"
#include "platform/unique_fd.h"
#include "platform/wide_text.h"

// The temporary folder of Windows is normally the user's own (inside the profile), yet a
// profile may be moved, TMP pointed elsewhere, or the folder made by someone else first.
// So the folder is judged as on Linux: a real folder, not a link; owned by the user; and
// reachable by nobody but the user and the system's own accounts (SYSTEM and the
// Administrators, who reach every folder anyway, as root does a 0700 one on Linux).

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

struct LocalMemoryFree {
    void operator()(void* memory) const { LocalFree(memory); }
};
template <typename T>
using LocalMemory = std::unique_ptr<T, LocalMemoryFree>;

struct HandleClose {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<void, HandleClose>;

// The account the process runs as, as a SID string ("S-1-5-21-...").
Result<std::wstring> current_user_sid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return last_system_error();
    OwnedHandle owned(token);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (size == 0 || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
        return last_system_error();
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text))
        return last_system_error();
    LocalMemory<wchar_t> owned_text(text);
    return std::wstring(text);
}

// Owned by the user, with a protected access list (nothing inherited from the parent)
// that the folder's contents inherit: the user, SYSTEM and the Administrators.
Result<LocalMemory<void>> private_descriptor(const std::wstring& user) {
    const std::wstring text =
        L"O:" + user + L"D:P(A;OICI;FA;;;" + user + L")(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1, &descriptor,
                                                              nullptr))
        return last_system_error();
    return LocalMemory<void>(descriptor);
}

bool create_private(const std::filesystem::path& folder, PSECURITY_DESCRIPTOR descriptor) {
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    return CreateDirectoryW(folder.c_str(), &attributes) != 0;
}

bool same_sid(PSID sid, const std::wstring& text) {
    PSID other = nullptr;
    if (!ConvertStringSidToSidW(text.c_str(), &other)) return false;
    LocalMemory<void> owned(other);
    return EqualSid(sid, other) != 0;
}

// Whether every entry that grants anything names the user or one of the system's own
// accounts. No list at all grants everyone everything.
bool grants_only_to(PACL list, const std::wstring& user) {
    if (list == nullptr) return false;
    for (DWORD index = 0; index < list->AceCount; ++index) {
        void* entry = nullptr;
        if (!GetAce(list, index, &entry)) return false;
        const auto* header = static_cast<ACE_HEADER*>(entry);
        if (header->AceType == ACCESS_DENIED_ACE_TYPE) continue;
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) return false;
        PSID sid = &static_cast<ACCESS_ALLOWED_ACE*>(entry)->SidStart;
        if (!same_sid(sid, user) && !same_sid(sid, L"S-1-5-18") && !same_sid(sid, L"S-1-5-32-544"))
            return false;
    }
    return true;
}

Error error_text(DWORD error) {
    return make_error(system_error_text(std::error_code(static_cast<int>(error), std::system_category())));
}

enum class Security { Private, Shared, Foreign };

// Foreign when someone else owns the object; shared when it grants others anything.
Result<Security> judge_security(HANDLE object, const std::wstring& user) {
    PSID owner = nullptr;
    PACL list = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (DWORD error =
            GetSecurityInfo(object, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                            &owner, nullptr, &list, nullptr, &descriptor);
        error != ERROR_SUCCESS)
        return error_text(error);
    LocalMemory<void> owned(descriptor);
    if (owner == nullptr || !same_sid(owner, user)) return Security::Foreign;
    return grants_only_to(list, user) ? Security::Private : Security::Shared;
}

// Opens the object itself, not what a link in its place points to.
HANDLE open_without_following(const std::filesystem::path& path) {
    return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

}  // namespace

// Judged and tightened through one handle on the folder itself, so what is checked is
// what is changed.
Status ensure_private_folder(const std::filesystem::path& folder) {
    const auto user = MORVANE_TRY(current_user_sid());
    auto descriptor = MORVANE_TRY(private_descriptor(user));
    std::error_code ignored;
    std::filesystem::create_directories(folder.parent_path(), ignored);
    if (!create_private(folder, descriptor.get()) && GetLastError() != ERROR_ALREADY_EXISTS)
        return last_system_error();
    OwnedHandle handle(CreateFileW(folder.c_str(), READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                   nullptr));
    if (handle.get() == INVALID_HANDLE_VALUE) {
        (void)handle.release();
        return last_system_error();
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle.get(), &info)) return last_system_error();
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return not_ours(folder);
    auto judged = judge_security(handle.get(), user);
    if (!judged.ok()) return std::move(judged).take_error();
    if (*judged == Security::Foreign) return not_ours(folder);
    if (*judged == Security::Private) return {};
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL private_list = nullptr;
    GetSecurityDescriptorDacl(descriptor.get(), &present, &private_list, &defaulted);
    if (DWORD error = SetSecurityInfo(handle.get(), SE_FILE_OBJECT,
                                      DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                      nullptr, nullptr, private_list, nullptr);
        error != ERROR_SUCCESS)
        return error_text(error);
    // A file system may keep access lists of its own making (Wine's keeps the folder's
    // mode): what counts is what the folder grants now.
    judged = judge_security(handle.get(), user);
    if (!judged.ok()) return std::move(judged).take_error();
    if (*judged != Security::Private) return not_ours(folder);
    return {};
}

Result<std::filesystem::path> user_private_folder(const std::filesystem::path& parent,
                                                  std::string_view prefix) {
    const auto named = parent / widen(std::string(prefix) + "-" + user_name());
    if (ensure_private_folder(named).ok()) return named;
    const auto user = MORVANE_TRY(current_user_sid());
    auto descriptor = MORVANE_TRY(private_descriptor(user));
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        auto fresh = named;
        fresh += L"-" + std::to_wstring(random());
        if (create_private(fresh, descriptor.get())) return fresh;
        if (GetLastError() != ERROR_ALREADY_EXISTS) return last_system_error();
    }
    return last_system_error();
}

Result<UniqueFd> hold_file(const std::filesystem::path& path) {
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return last_system_error();
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        CloseHandle(handle);
        return make_error(path.string() + " is not a regular file");
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return make_error(path.string() + " could not be held open");
    }
    return UniqueFd(fd);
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
