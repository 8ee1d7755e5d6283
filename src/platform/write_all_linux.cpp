#include "platform/write_all_linux.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/system_error.h"

namespace morvane::platform {
namespace {

// Large enough that the calls cost nothing beside the writing, small enough that the
// disk starts early.
constexpr off_t kWritebackStep = off_t{8} << 20;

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
    const off_t before = ::lseek(fd, 0, SEEK_CUR);
    MORVANE_TRY_STATUS(write_all(fd, bytes));
    if (before < 0) return {};
    const off_t after = before + static_cast<off_t>(bytes.size());
    const off_t start = before / kWritebackStep * kWritebackStep;
    const off_t end = after / kWritebackStep * kWritebackStep;
    // Only a hint: where it is not supported the flush does all the work, as before.
    if (end > start) ::sync_file_range(fd, start, end - start, SYNC_FILE_RANGE_WRITE);
    return {};
}

}  // namespace morvane::platform
