#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <vector>

#include "platform/partial_file.h"
#include "platform/system_error.h"

// A partial file is held open without leave to delete it, so the system itself keeps
// another run from removing it; one that can be deleted belongs to nobody any more.
// The file is renamed and deleted through its own handle, which holds that right.

namespace morvane::platform {
namespace {

constexpr std::string_view kSuffix = ".partial";

Error last_system_error() {
    return make_error(
        system_error_text(std::error_code(static_cast<int>(GetLastError()), std::system_category())));
}

HANDLE handle_of(const UniqueFd& fd) {
    return reinterpret_cast<HANDLE>(::_get_osfhandle(fd.get()));
}

std::filesystem::path from_utf8(const std::string& name) {
    return std::filesystem::path(reinterpret_cast<const char8_t*>(name.c_str()));
}

std::string prefix_of(const std::string& name) {
    return "." + name + ".";
}

std::string unique_part() {
    static std::atomic<unsigned> counter{0};
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    return std::to_string(GetCurrentProcessId()) + "-" + std::to_string(stamp) + "-" +
           std::to_string(counter.fetch_add(1));
}

void remove_abandoned(const std::filesystem::path& folder, const std::string& name) {
    const std::wstring pattern = (folder / from_utf8(prefix_of(name) + "*" + std::string(kSuffix))).wstring();
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0)
            DeleteFileW((folder / found.cFileName).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

bool mark_for_deletion(HANDLE file) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

bool rename_over(HANDLE file, const std::wstring& target) {
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = TRUE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
    std::copy(target.begin(), target.end(), info->FileName);
    return SetFileInformationByHandle(file, FileRenameInfo, info, static_cast<DWORD>(buffer.size()));
}

}  // namespace

Result<PartialFile> PartialFile::create(const std::filesystem::path& folder, const std::string& name,
                                        Durability durability) {
    remove_abandoned(folder, name);
    auto path = folder / from_utf8(prefix_of(name) + unique_part() + std::string(kSuffix));
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return last_system_error();
    int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
    if (fd < 0) {
        mark_for_deletion(handle);
        CloseHandle(handle);
        return make_error(system_error_text(errno));
    }
    return PartialFile(UniqueFd(fd), std::move(path), folder / from_utf8(name), durability);
}

PartialFile::~PartialFile() {
    if (m_committed || !m_file.valid()) return;
    mark_for_deletion(handle_of(m_file));
    m_file.reset();
}

Status PartialFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(handle_of(m_file), bytes.data(), piece, &written, nullptr)) return last_system_error();
        bytes.remove_prefix(written);
    }
    return {};
}

// Windows keeps no owner-only mode bits: the launcher's folders are the user's own.
Status PartialFile::commit(FileAccess) {
    HANDLE file = handle_of(m_file);
    if (m_durability == Durability::Durable && !FlushFileBuffers(file)) return last_system_error();
    if (!rename_over(file, m_target.wstring())) return last_system_error();
    m_committed = true;
    m_file.reset();
    return {};
}

Result<std::uint64_t> free_disk_space(const std::filesystem::path& folder) {
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr)) return last_system_error();
    return static_cast<std::uint64_t>(available.QuadPart);
}

}  // namespace morvane::platform
