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
// The names of a kept file and its record: partial names still, so that a fresh
// download to the same target removes them as it removes any other leftover.
constexpr std::string_view kKeptPart = "kept";
constexpr std::string_view kRecordPart = "record";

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

std::filesystem::path kept_path(const std::filesystem::path& folder, const std::string& name,
                                std::string_view part) {
    return folder / from_utf8(prefix_of(name) + std::string(part) + std::string(kSuffix));
}

std::filesystem::path fresh_path(const std::filesystem::path& folder, const std::string& name) {
    return folder / from_utf8(prefix_of(name) + unique_part() + std::string(kSuffix));
}

// Read access too: a download taken over reads back what it already has.
constexpr DWORD kAccess = GENERIC_READ | GENERIC_WRITE | DELETE;

Result<UniqueFd> adopt(HANDLE handle) {
    int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
    if (fd >= 0) return UniqueFd(fd);
    CloseHandle(handle);
    return make_error(system_error_text(errno));
}

Status seek_to(HANDLE file, std::uint64_t offset, DWORD from) {
    LARGE_INTEGER distance{};
    distance.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(file, distance, nullptr, from)) return last_system_error();
    return {};
}

}  // namespace

Result<std::optional<PartialFile::Kept>> PartialFile::take_kept(const std::filesystem::path& folder,
                                                                const std::string& name,
                                                                Durability durability) {
    const auto data = kept_path(folder, name, kKeptPart);
    const auto record_path = kept_path(folder, name, kRecordPart);
    HANDLE handle = CreateFileW(data.c_str(), kAccess, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        DeleteFileW(record_path.c_str());
        return std::optional<Kept>();
    }
    auto file = MORVANE_TRY(adopt(handle));
    auto record = read_file(record_path);
    DeleteFileW(record_path.c_str());
    if (!record.ok()) {
        mark_for_deletion(handle_of(file));
        return std::optional<Kept>();
    }
    auto path = fresh_path(folder, name);
    if (!rename_over(handle_of(file), path.wstring())) return last_system_error();
    MORVANE_TRY_STATUS(seek_to(handle_of(file), 0, FILE_END));
    PartialFile taken(std::move(file), std::move(path), folder / from_utf8(name), durability);
    return std::optional<Kept>(Kept{std::move(taken), std::move(record).value()});
}

Result<PartialFile> PartialFile::create(const std::filesystem::path& folder, const std::string& name,
                                        Durability durability) {
    remove_abandoned(folder, name);
    auto path = fresh_path(folder, name);
    HANDLE handle = CreateFileW(path.c_str(), kAccess, FILE_SHARE_READ, nullptr, CREATE_NEW,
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
    // The data takes its kept name before the record says it may be continued, so a
    // crash between the two leaves a file without a record, which is never continued.
    const auto folder = m_path.parent_path();
    const auto name = m_target.filename().u8string();
    const std::string plain_name(name.begin(), name.end());
    if (m_kept_record && rename_over(handle_of(m_file), kept_path(folder, plain_name, kKeptPart).wstring())) {
        m_file.reset();
        (void)write_file_atomically(kept_path(folder, plain_name, kRecordPart), *m_kept_record);
        return;
    }
    mark_for_deletion(handle_of(m_file));
    m_file.reset();
}

Result<std::uint64_t> PartialFile::size() const {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle_of(m_file), &size)) return last_system_error();
    return static_cast<std::uint64_t>(size.QuadPart);
}

Status PartialFile::cut_to(std::uint64_t size) {
    MORVANE_TRY_STATUS(seek_to(handle_of(m_file), size, FILE_BEGIN));
    if (!SetEndOfFile(handle_of(m_file))) return last_system_error();
    return {};
}

Status PartialFile::read_back(const std::function<Status(std::string_view)>& piece) {
    HANDLE file = handle_of(m_file);
    MORVANE_TRY_STATUS(seek_to(file, 0, FILE_BEGIN));
    std::string buffer(std::size_t{1} << 20, '\0');
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr))
            return last_system_error();
        if (got == 0) break;
        if (auto taken = piece(std::string_view(buffer.data(), got)); !taken.ok()) {
            (void)seek_to(file, 0, FILE_END);
            return taken;
        }
    }
    return seek_to(file, 0, FILE_END);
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
