/*
 * Reads, writes and appends files through POSIX descriptors, and turns a failing call's errno into
 * the returned error. Writers open with a creation mode first and then, for user-only files, pass
 * the descriptor through keep_private before any byte is written, so content never lands under a
 * wider mode of the user's own file. Atomic writes take the same path on a temporary sibling,
 * which is renamed over the target last.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>

#include "platform/file_io.h"
#include "platform/system_error.h"
#include "platform/write_all_linux.h"

namespace morvane::platform {
namespace {

constexpr mode_t kPrivateFileMode = 0600;
constexpr mode_t kPrivateFolderMode = 0700;
constexpr mode_t kSharedFileMode = 0644;

// Call this straight after the failing call: any system call in between may overwrite errno.
Error last_error() {
    return make_error(system_error_text(errno));
}

// The umask still applies to the result: 0644 under umask 077 creates a 0600 file, under 022 it
// stays 0644.
mode_t creation_mode(FileAccess access) {
    return access == FileAccess::UserOnly ? kPrivateFileMode : kSharedFileMode;
}

// The umask only ever takes bits away, so a file created for the user alone gets
// its mode again from its descriptor; an existing one of the user's is narrowed.
Status apply_access(const UniqueFd& fd, FileAccess access) {
    if (access == FileAccess::Everyone) return {};
    // Only a failed query or mode change is an error here; the owner it answers is not looked at.
    auto owner = keep_private(fd);
    if (!owner.ok()) return std::move(owner).take_error();
    return {};
}

// Creates the folder and whatever parents are missing, each 0700.
Status make_folders(const std::filesystem::path& folder) {
    if (::mkdir(folder.c_str(), kPrivateFolderMode) != 0) {
        if (errno == EEXIST) return {};
        const auto parent = folder.parent_path();
        // Recursion goes on only while a parent is what is missing, and ends at a bare relative
        // name (empty parent) or at the root, which is its own parent. For a/b/c with only a
        // present, mkdir of c fails, a/b is made, then c is tried again.
        if (errno != ENOENT || parent.empty() || parent == folder) return last_error();
        MORVANE_TRY_STATUS(make_folders(parent));
        if (::mkdir(folder.c_str(), kPrivateFolderMode) != 0)
            return errno == EEXIST ? Status{} : last_error();
    }
    // The umask may have taken bits that the owner needs.
    if (::chmod(folder.c_str(), kPrivateFolderMode) != 0) return last_error();
    return {};
}

std::filesystem::path temporary_sibling(const std::filesystem::path& path) {
    static std::atomic<unsigned> counter{0};
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    // Staying in the target's folder keeps the later rename within one file system. Process id,
    // clock and counter keep names apart: a.txt may become .a.txt.41.900.0.tmp.
    return path.parent_path() / ("." + path.filename().string() + "." + std::to_string(::getpid()) + "." +
                                 std::to_string(stamp) + "." + std::to_string(counter.fetch_add(1)) + ".tmp");
}

}  // namespace

Result<Owner> keep_private(const UniqueFd& fd) {
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return last_error();
    if (info.st_uid != ::geteuid()) return Owner::OtherUser;
    // A device or pipe put in a file's place (a log pointed at /dev/null) is shared
    // with the whole system and keeps its mode.
    if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) return Owner::CurrentUser;
    const mode_t wanted = S_ISDIR(info.st_mode) ? kPrivateFolderMode : kPrivateFileMode;
    // The mask drops the file type but keeps the setuid, setgid and sticky bits, so a folder at
    // 02700 also counts as different and is reset to 0700.
    if ((info.st_mode & 07777) != wanted && ::fchmod(fd.get(), wanted) != 0) return last_error();
    return Owner::CurrentUser;
}

Status create_private_folder(const std::filesystem::path& folder) {
    MORVANE_TRY_STATUS(make_folders(folder));
    // mkdir reports EEXIST for a plain file too; O_DIRECTORY turns that case into an error.
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) return last_error();
    auto owner = keep_private(fd);
    if (!owner.ok()) return std::move(owner).take_error();
    return {};
}

Result<std::string> read_file(const std::filesystem::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return last_error();
    std::string content;
    struct stat info {};
    // The size is only a hint for reserving memory; the loop reads until end of file, so a file
    // that grows or reports size 0 is still read whole.
    if (::fstat(fd.get(), &info) == 0 && info.st_size > 0) content.reserve(static_cast<size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count == 0) break;
        if (count < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        content.append(buffer, static_cast<size_t>(count));
    }
    return content;
}

Result<std::string> read_file_prefix(const std::filesystem::path& path, std::size_t max_bytes) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return last_error();
    std::string content(max_bytes, '\0');
    std::size_t filled = 0;
    while (filled < max_bytes) {
        ssize_t count = ::read(fd.get(), content.data() + filled, max_bytes - filled);
        if (count == 0) break;
        if (count < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        filled += static_cast<std::size_t>(count);
    }
    // With max_bytes 10 and reads of 4, 3 and 0, filled is 7 and the unused zero bytes are cut
    // off.
    content.resize(filled);
    return content;
}

Status write_file(const std::filesystem::path& path, std::string_view bytes, FileAccess access) {
    // O_TRUNC empties the file at once, so a later failure leaves it empty or partly written.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, creation_mode(access)));
    if (!fd.valid()) return last_error();
    MORVANE_TRY_STATUS(apply_access(fd, access));
    MORVANE_TRY_STATUS(write_all(fd.get(), bytes));
    if (::close(fd.release()) != 0) return last_error();
    return {};
}

Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes, FileAccess access) {
    auto temporary = temporary_sibling(path);
    // O_EXCL refuses a name already in use, and this failure returns before the cleanup below, so
    // a file made by someone else is not removed.
    UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, creation_mode(access)));
    if (!fd.valid()) return last_error();
    // The error is built before this runs, so closing and unlinking cannot change the errno it
    // reports.
    auto fail = [&](Error error) {
        fd.reset();
        ::unlink(temporary.c_str());
        return error;
    };
    if (auto narrowed = apply_access(fd, access); !narrowed.ok())
        return fail(std::move(narrowed).take_error());
    if (auto written = write_all(fd.get(), bytes); !written.ok())
        return fail(std::move(written).take_error());
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // incomplete content.
    if (::fsync(fd.get()) != 0) return fail(last_error());
    if (::close(fd.release()) != 0) return fail(last_error());
    if (::rename(temporary.c_str(), path.c_str()) != 0) return fail(last_error());
    // The rename itself becomes durable only once the folder is flushed.
    UniqueFd folder(::open(path.parent_path().empty() ? "." : path.parent_path().c_str(),
                           O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The result is ignored because the new content is already in place by now.
    if (folder.valid()) ::fsync(folder.get());
    return {};
}

Result<AppendFile> AppendFile::open(const std::filesystem::path& path) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, kPrivateFileMode));
    if (!fd.valid()) return last_error();
    MORVANE_TRY_STATUS(apply_access(fd, FileAccess::UserOnly));
    return AppendFile(std::move(fd));
}

Status AppendFile::write(std::string_view bytes) {
    return write_all(m_fd.get(), bytes);
}

}  // namespace morvane::platform
