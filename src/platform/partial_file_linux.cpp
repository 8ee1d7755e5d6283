#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>

#include "platform/partial_file.h"
#include "platform/system_error.h"
#include "platform/write_all_linux.h"

// A partial file holds an exclusive lock for as long as it is open. The lock goes with
// the process, so one that can be taken belongs to nobody alive any more.

namespace morvane::platform {
namespace {

constexpr std::string_view kSuffix = ".partial";

Error last_error() {
    return make_error(system_error_text(errno));
}

std::string prefix_of(const std::string& name) {
    return "." + name + ".";
}

std::string unique_part() {
    static std::atomic<unsigned> counter{0};
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    return std::to_string(::getpid()) + "-" + std::to_string(stamp) + "-" +
           std::to_string(counter.fetch_add(1));
}

struct ListingClose {
    void operator()(DIR* listing) const { ::closedir(listing); }
};

bool is_partial_of(std::string_view entry, const std::string& prefix) {
    return entry.size() > prefix.size() + kSuffix.size() && entry.starts_with(prefix) &&
           entry.ends_with(kSuffix);
}

void remove_if_abandoned(int folder, const char* entry) {
    UniqueFd file(::openat(folder, entry, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid()) return;
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) return;
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) return;
    ::unlinkat(folder, entry, 0);
}

void remove_abandoned(const std::filesystem::path& folder, const std::string& name) {
    UniqueFd folder_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder_fd.valid()) return;
    UniqueFd listed(::dup(folder_fd.get()));
    if (!listed.valid()) return;
    std::unique_ptr<DIR, ListingClose> listing(::fdopendir(listed.get()));
    if (!listing) return;
    listed.release();  // the listing owns it now
    const std::string prefix = prefix_of(name);
    while (const dirent* entry = ::readdir(listing.get()))
        if (is_partial_of(entry->d_name, prefix)) remove_if_abandoned(folder_fd.get(), entry->d_name);
}

}  // namespace

Result<PartialFile> PartialFile::create(const std::filesystem::path& folder, const std::string& name,
                                        Durability durability) {
    remove_abandoned(folder, name);
    auto path = folder / (prefix_of(name) + unique_part() + std::string(kSuffix));
    UniqueFd file(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.valid()) return last_error();
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
        Error error = last_error();
        ::unlink(path.c_str());
        return error;
    }
    return PartialFile(std::move(file), std::move(path), folder / name, durability);
}

PartialFile::~PartialFile() {
    if (m_committed) return;
    // Removed while still locked, so no other run takes it for a leftover meanwhile.
    ::unlink(m_path.c_str());
    m_file.reset();
}

Status PartialFile::write(std::string_view bytes) {
    if (m_durability == Durability::Transient) return write_all(m_file.get(), bytes);
    return write_all_with_writeback(m_file.get(), bytes);
}

// The data reaches the disk before the new name does, so after a power cut the name
// leads to the whole new file or to the old one.
Status PartialFile::commit(FileAccess access) {
    if (::fchmod(m_file.get(), access == FileAccess::UserOnly ? 0600 : 0644) != 0) return last_error();
    const bool durable = m_durability == Durability::Durable;
    if (durable && ::fsync(m_file.get()) != 0) return last_error();
    if (::rename(m_path.c_str(), m_target.c_str()) != 0) return last_error();
    m_committed = true;
    m_file.reset();
    if (!durable) return {};
    UniqueFd folder(::open(m_target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.valid()) ::fsync(folder.get());
    return {};
}

Result<std::uint64_t> free_disk_space(const std::filesystem::path& folder) {
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0) return last_error();
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

}  // namespace morvane::platform
