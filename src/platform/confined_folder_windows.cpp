#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "platform/confined_folder.h"
#include "platform/system_error.h"

// Windows has no calls relative to an open folder. Each folder on a path is opened
// instead, without following a link, and held open without leave to delete or rename
// it; while it is held its path keeps naming that very folder, and a file is reached
// through the path of the folder it was checked in.

namespace morvane::platform {
namespace {

Error last_system_error() {
    return make_error(
        system_error_text(std::error_code(static_cast<int>(GetLastError()), std::system_category())));
}

Error error_of(DWORD code) {
    return make_error(system_error_text(std::error_code(static_cast<int>(code), std::system_category())));
}

HANDLE handle_of(const UniqueFd& fd) {
    return reinterpret_cast<HANDLE>(::_get_osfhandle(fd.get()));
}

// The full path of an open folder, as the system names it now.
Result<std::wstring> path_of(const UniqueFd& folder) {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetFinalPathNameByHandleW(handle_of(folder), buffer.data(),
                                                 static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
        if (length == 0) return last_system_error();
        if (length < buffer.size()) {
            buffer.resize(length);
            return buffer;
        }
        buffer.resize(length + 1);
    }
}

Result<std::wstring> child_path(const UniqueFd& folder, const std::string& name) {
    auto path = MORVANE_TRY(path_of(folder));
    return (std::filesystem::path(path) /
            std::filesystem::path(reinterpret_cast<const char8_t*>(name.c_str())))
        .wstring();
}

// Wraps a system handle in a descriptor of the C runtime, which then owns it.
Result<UniqueFd> adopt(HANDLE handle, int flags) {
    int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return make_error(system_error_text(errno));
    }
    return UniqueFd(fd);
}

bool is_link(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    return !GetFileInformationByHandle(handle, &info) ||
           (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

Result<UniqueFd> open_object(const std::wstring& path, DWORD access, DWORD share, DWORD disposition,
                             DWORD flags) {
    HANDLE handle = CreateFileW(path.c_str(), access, share, nullptr, disposition,
                                flags | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return last_system_error();
    if (is_link(handle)) {
        CloseHandle(handle);
        return error_of(ERROR_CANT_RESOLVE_FILENAME);
    }
    return adopt(handle, _O_RDONLY);
}

Result<UniqueFd> open_child_folder(const UniqueFd& parent, const std::string& name) {
    auto path = MORVANE_TRY(child_path(parent, name));
    auto folder = MORVANE_TRY(open_object(path, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                                          FILE_FLAG_BACKUP_SEMANTICS));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle_of(folder), &info)) return last_system_error();
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return error_of(ERROR_DIRECTORY);
    return folder;
}

// Short and independent of the target's name, so a long name still fits.
std::string temporary_name() {
    static std::atomic<unsigned long> counter{0};
    return ".morvane-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter.fetch_add(1)) +
           ".tmp";
}

}  // namespace

ReplacementFile::ReplacementFile(std::shared_ptr<const UniqueFd> folder, UniqueFd file,
                                 std::string temporary_name, std::string name)
    : m_folder(std::move(folder)),
      m_file(std::move(file)),
      m_temporary_name(std::move(temporary_name)),
      m_name(std::move(name)) {}

ReplacementFile::~ReplacementFile() {
    if (!m_folder || m_committed) return;
    m_file.reset();
    if (auto path = child_path(*m_folder, m_temporary_name); path.ok()) DeleteFileW(path->c_str());
}

Status ReplacementFile::write(std::string_view bytes) {
    m_prepared = false;
    while (!bytes.empty()) {
        const unsigned piece = static_cast<unsigned>(std::min<std::size_t>(bytes.size(), 1u << 30));
        int written = ::_write(m_file.get(), bytes.data(), piece);
        if (written < 0) return make_error(system_error_text(errno));
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return {};
}

Status ReplacementFile::prepare_for_sync() {
    if (::_commit(m_file.get()) != 0) return make_error(system_error_text(errno));
    m_prepared = true;
    return {};
}

// MoveFileExW replaces a link at the target itself, never what it points to. The data
// reaches the disk before the new name does, and the new name before the commit
// answers, so whatever is committed after this finds it there after a power cut.
// Windows has no sync of a whole file system short of the volume's, which needs an
// administrator: every file is flushed on its own (by whoever wrote it, in
// prepare_for_sync, or by the commit), and a rename that waits for a later sync skips the
// wait for its own journal entry, which the file system writes in order before a later one.
Status ReplacementFile::commit(CommitDurability durability) {
    if (!m_prepared && ::_commit(m_file.get()) != 0) return make_error(system_error_text(errno));
    if (::_close(m_file.release()) != 0) return make_error(system_error_text(errno));
    auto from = MORVANE_TRY(child_path(*m_folder, m_temporary_name));
    auto to = MORVANE_TRY(child_path(*m_folder, m_name));
    const DWORD through = durability == CommitDurability::Immediate ? MOVEFILE_WRITE_THROUGH : 0;
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | through))
        return last_system_error();
    m_committed = true;
    return {};
}

ConfinedFolder::ConfinedFolder(UniqueFd root, std::filesystem::path root_path)
    : m_root(std::make_shared<const UniqueFd>(std::move(root))), m_root_path(std::move(root_path)) {}

Result<ConfinedFolder> ConfinedFolder::open(const std::filesystem::path& root) {
    HANDLE handle = CreateFileW(root.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return last_system_error();
    return ConfinedFolder(MORVANE_TRY(adopt(handle, _O_RDONLY)), root);
}

Result<std::shared_ptr<const UniqueFd>> ConfinedFolder::folder_of(PathComponents path, Creation creation) {
    if (path.empty()) return m_root;
    if (m_cached_folder && std::ranges::equal(path, m_cached_path)) return m_cached_folder;
    std::shared_ptr<const UniqueFd> current = m_root;
    for (const std::string& name : path) {
        // An existing folder makes the creation fail; whatever else went wrong shows in the open.
        if (creation == Creation::Create)
            if (auto child = child_path(*current, name); child.ok())
                CreateDirectoryW(child->c_str(), nullptr);
        current = std::make_shared<const UniqueFd>(MORVANE_TRY(open_child_folder(*current, name)));
    }
    m_cached_path.assign(path.begin(), path.end());
    m_cached_folder = current;
    return current;
}

Status ConfinedFolder::create_folders(PathComponents path) {
    MORVANE_TRY(folder_of(path, Creation::Create));
    return {};
}

Result<ReplacementFile> ConfinedFolder::create_file(PathComponents path) {
    if (path.empty()) return make_error(system_error_text(EISDIR));
    auto folder = MORVANE_TRY(folder_of(path.first(path.size() - 1), Creation::Create));
    std::string temporary = temporary_name();
    auto temporary_path = MORVANE_TRY(child_path(*folder, temporary));
    HANDLE handle = CreateFileW(temporary_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return last_system_error();
    auto file = MORVANE_TRY(adopt(handle, _O_WRONLY));
    return ReplacementFile(std::move(folder), std::move(file), std::move(temporary), path.back());
}

Status ConfinedFolder::replace_file(PathComponents path, std::string_view bytes) {
    auto file = MORVANE_TRY(create_file(path));
    MORVANE_TRY_STATUS(file.write(bytes));
    return file.commit();
}

Result<UniqueFd> ConfinedFolder::open_for_reading(PathComponents path) {
    if (path.empty()) return make_error(system_error_text(EISDIR));
    auto folder = MORVANE_TRY(folder_of(path.first(path.size() - 1), Creation::OpenOnly));
    auto file_path = MORVANE_TRY(child_path(*folder, path.back()));
    return open_object(file_path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
}

// Each file committed AtNextSync was flushed at its commit.
Status ConfinedFolder::sync_file_system() {
    return {};
}

// DeleteFileW removes a link itself, never what it points to.
Status ConfinedFolder::remove_file(PathComponents path) {
    if (path.empty()) return make_error(system_error_text(EISDIR));
    auto folder = MORVANE_TRY(folder_of(path.first(path.size() - 1), Creation::OpenOnly));
    auto file_path = MORVANE_TRY(child_path(*folder, path.back()));
    if (!DeleteFileW(file_path.c_str())) return last_system_error();
    return {};
}

}  // namespace morvane::platform
