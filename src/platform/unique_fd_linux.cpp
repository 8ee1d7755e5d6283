#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/unique_fd.h"

namespace morvane::platform {

bool UniqueFd::rewind() const {
    return ::lseek(m_fd, 0, SEEK_SET) == 0;
}

bool UniqueFd::read_at(std::uint64_t offset, char* buffer, std::size_t size) const {
    while (size > 0) {
        ssize_t count = ::pread(m_fd, buffer, size, static_cast<off_t>(offset));
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        buffer += count;
        offset += static_cast<std::uint64_t>(count);
        size -= static_cast<std::size_t>(count);
    }
    return true;
}

std::optional<std::uint64_t> UniqueFd::size() const {
    struct stat status {};
    if (::fstat(m_fd, &status) != 0 || status.st_size < 0) return std::nullopt;
    return static_cast<std::uint64_t>(status.st_size);
}

std::optional<FileStamp> UniqueFd::stamp() const {
    struct stat status {};
    if (::fstat(m_fd, &status) != 0 || status.st_size < 0) return std::nullopt;
    return FileStamp{
        static_cast<std::uint64_t>(status.st_size),
        static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec};
}

void UniqueFd::reset(int fd) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
}

}  // namespace morvane::platform
