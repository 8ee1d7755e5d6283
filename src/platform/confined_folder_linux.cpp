#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "platform/confined_folder.h"
#include "platform/system_error.h"
#include "platform/write_all_linux.h"

namespace morvane::platform {
namespace {

Error last_error() {
    return make_error(system_error_text(errno));
}

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Short and independent of the target's name, so a long name still fits.
std::string temporary_name() {
    static std::atomic<unsigned long> counter{0};
    return ".morvane-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) + ".tmp";
}

Result<UniqueFd> open_child_folder(int parent, const std::string& name) {
    UniqueFd child(::openat(parent, name.c_str(), kFolderFlags));
    if (!child.valid()) return last_error();
    return child;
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
    ::unlinkat(m_folder->get(), m_temporary_name.c_str(), 0);
}

Status ReplacementFile::write(std::string_view bytes) {
    m_prepared = false;
    return write_all(m_file.get(), bytes);
}

// Only a hint, which the sync makes good where it is not taken.
Status ReplacementFile::prepare_for_sync() {
    ::sync_file_range(m_file.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    m_prepared = true;
    return {};
}

// Immediate: the data reaches the disk before the new name does, and the new name before
// the commit answers: after a power cut the name leads to the whole new file or to the
// old one, and whatever is committed after this finds it there. AtNextSync leaves both
// to the file system's next sync.
Status ReplacementFile::commit(CommitDurability durability) {
    const bool immediate = durability == CommitDurability::Immediate;
    if (immediate && ::fsync(m_file.get()) != 0) return last_error();
    // The disk starts on the data now, so the sync that follows has little left to wait
    // for; only a hint, which the sync makes good where it is not taken.
    if (!immediate && !m_prepared) ::sync_file_range(m_file.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    if (::close(m_file.release()) != 0) return last_error();
    if (::renameat(m_folder->get(), m_temporary_name.c_str(), m_folder->get(), m_name.c_str()) != 0)
        return last_error();
    m_committed = true;
    if (immediate && ::fsync(m_folder->get()) != 0) return last_error();
    return {};
}

ConfinedFolder::ConfinedFolder(UniqueFd root, std::filesystem::path root_path)
    : m_root(std::make_shared<const UniqueFd>(std::move(root))), m_root_path(std::move(root_path)) {}

Result<ConfinedFolder> ConfinedFolder::open(const std::filesystem::path& root) {
    UniqueFd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) return last_error();
    return ConfinedFolder(std::move(fd), root);
}

Result<std::shared_ptr<const UniqueFd>> ConfinedFolder::folder_of(PathComponents path, Creation creation) {
    if (path.empty()) return m_root;
    if (m_cached_folder && std::ranges::equal(path, m_cached_path)) return m_cached_folder;
    std::shared_ptr<const UniqueFd> current = m_root;
    for (const std::string& name : path) {
        // An existing folder makes mkdirat fail; whatever else went wrong shows in the open.
        if (creation == Creation::Create) ::mkdirat(current->get(), name.c_str(), 0755);
        current = std::make_shared<const UniqueFd>(MORVANE_TRY(open_child_folder(current->get(), name)));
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
    UniqueFd file(::openat(folder->get(), temporary.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!file.valid()) return last_error();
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
    UniqueFd file(::openat(folder->get(), path.back().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file.valid()) return last_error();
    return file;
}

Status ConfinedFolder::sync_file_system() {
    if (::syncfs(m_root->get()) != 0) return last_error();
    return {};
}

Status ConfinedFolder::remove_file(PathComponents path) {
    if (path.empty()) return make_error(system_error_text(EISDIR));
    auto folder = MORVANE_TRY(folder_of(path.first(path.size() - 1), Creation::OpenOnly));
    if (::unlinkat(folder->get(), path.back().c_str(), 0) != 0) return last_error();
    return {};
}

}  // namespace morvane::platform
