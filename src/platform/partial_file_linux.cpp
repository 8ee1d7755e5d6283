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
// The names of a kept file and its record: partial names still, so that a fresh
// download to the same target removes them as it removes any other leftover.
constexpr std::string_view kKeptPart = "kept";
constexpr std::string_view kRecordPart = "record";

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

std::filesystem::path kept_path(const std::filesystem::path& folder, const std::string& name,
                                std::string_view part) {
    return folder / (prefix_of(name) + std::string(part) + std::string(kSuffix));
}

std::filesystem::path fresh_path(const std::filesystem::path& folder, const std::string& name) {
    return folder / (prefix_of(name) + unique_part() + std::string(kSuffix));
}

// A kept file is the user's own plain file; anything else at its name is left alone.
bool is_own_file(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid();
}

}  // namespace

Result<std::optional<PartialFile::Kept>> PartialFile::take_kept(const std::filesystem::path& folder,
                                                                const std::string& name,
                                                                Durability durability) {
    const auto data = kept_path(folder, name, kKeptPart);
    const auto record_path = kept_path(folder, name, kRecordPart);
    UniqueFd file(::open(data.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (!file.valid() || !is_own_file(file.get()) || ::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
        ::unlink(record_path.c_str());
        return std::optional<Kept>();
    }
    auto record = read_file(record_path);
    ::unlink(record_path.c_str());
    if (!record.ok()) {
        ::unlink(data.c_str());
        return std::optional<Kept>();
    }
    auto path = fresh_path(folder, name);
    if (::rename(data.c_str(), path.c_str()) != 0) return last_error();
    if (::lseek(file.get(), 0, SEEK_END) < 0) return last_error();
    PartialFile taken(std::move(file), std::move(path), folder / name, durability);
    return std::optional<Kept>(Kept{std::move(taken), std::move(record).value()});
}

Result<PartialFile> PartialFile::create(const std::filesystem::path& folder, const std::string& name,
                                        Durability durability) {
    remove_abandoned(folder, name);
    auto path = fresh_path(folder, name);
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
    const auto folder = m_path.parent_path();
    const auto name = m_target.filename().string();
    // The data takes its kept name before the record says it may be continued, so a
    // crash between the two leaves a file without a record, which is never continued.
    if (m_kept_record && ::rename(m_path.c_str(), kept_path(folder, name, kKeptPart).c_str()) == 0) {
        m_file.reset();
        (void)write_file_atomically(kept_path(folder, name, kRecordPart), *m_kept_record);
        return;
    }
    // Removed while still locked, so no other run takes it for a leftover meanwhile.
    ::unlink(m_path.c_str());
    m_file.reset();
}

Result<std::uint64_t> PartialFile::size() const {
    struct stat info {};
    if (::fstat(m_file.get(), &info) != 0) return last_error();
    return static_cast<std::uint64_t>(info.st_size);
}

Status PartialFile::cut_to(std::uint64_t size) {
    if (::ftruncate(m_file.get(), static_cast<off_t>(size)) != 0) return last_error();
    if (::lseek(m_file.get(), static_cast<off_t>(size), SEEK_SET) < 0) return last_error();
    return {};
}

Status PartialFile::read_back(const std::function<Status(std::string_view)>& piece) {
    std::string buffer(std::size_t{1} << 20, '\0');
    for (off_t offset = 0;;) {
        const ssize_t got = ::pread(m_file.get(), buffer.data(), buffer.size(), offset);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return last_error();
        if (got == 0) return {};
        MORVANE_TRY_STATUS(piece(std::string_view(buffer.data(), static_cast<std::size_t>(got))));
        offset += got;
    }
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
