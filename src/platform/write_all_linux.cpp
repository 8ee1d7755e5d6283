#include "platform/write_all_linux.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/system_error.h"

namespace morvane::platform {
namespace {

// Large enough that the calls cost nothing beside the writing, small enough that the
// disk starts early.
constexpr off_t kWritebackStep = off_t{8} << 20;

bool whole_blocks(std::string_view bytes, off_t offset) {
    return !bytes.empty() && bytes.size() % kDirectWriteBlock == 0 && offset % kDirectWriteBlock == 0 &&
           reinterpret_cast<std::uintptr_t>(bytes.data()) % kDirectWriteBlock == 0;
}

// The flag belongs to the open file, so it is switched only when a piece needs the other way.
bool set_direct(int fd, bool direct) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return false;
    if (((flags & O_DIRECT) != 0) == direct) return true;
    return ::fcntl(fd, F_SETFL, direct ? flags | O_DIRECT : flags & ~O_DIRECT) == 0;
}

// A file system that takes no direct writes refuses the flag or the first write with
// EINVAL; the piece then goes through the cache as any other. Answers how much went.
std::size_t write_direct(int fd, std::string_view bytes, Status& failure) {
    if (!set_direct(fd, true)) return 0;
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && errno == EINVAL) break;
        if (written < 0) {
            failure = make_error(system_error_text(errno));
            break;
        }
        done += static_cast<std::size_t>(written);
        if (done % kDirectWriteBlock != 0) break;
    }
    return done;
}

Status write_through_cache(int fd, std::string_view bytes, off_t before) {
    if (!set_direct(fd, false)) return make_error(system_error_text(errno));
    MORVANE_TRY_STATUS(write_all(fd, bytes));
    if (before < 0) return {};
    const off_t after = before + static_cast<off_t>(bytes.size());
    const off_t start = before / kWritebackStep * kWritebackStep;
    const off_t end = after / kWritebackStep * kWritebackStep;
    // Only a hint: where it is not supported the flush does all the work, as before.
    if (end > start) ::sync_file_range(fd, start, end - start, SYNC_FILE_RANGE_WRITE);
    return {};
}

}  // namespace

Status write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return make_error(system_error_text(errno));
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return {};
}

Status write_all_with_writeback(int fd, std::string_view bytes) {
    off_t before = ::lseek(fd, 0, SEEK_CUR);
    if (whole_blocks(bytes, before)) {
        Status failure;
        const std::size_t done = write_direct(fd, bytes, failure);
        if (!failure.ok()) return failure;
        bytes.remove_prefix(done);
        before += static_cast<off_t>(done);
        if (bytes.empty()) return {};
    }
    return write_through_cache(fd, bytes, before);
}

}  // namespace morvane::platform
