#include <unistd.h>

#include "platform/unique_fd.h"

namespace morvane::platform {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
}

int UniqueFd::release() {
    int fd = m_fd;
    m_fd = -1;
    return fd;
}

bool UniqueFd::rewind() const {
    return ::lseek(m_fd, 0, SEEK_SET) == 0;
}

void UniqueFd::reset(int fd) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
}

}  // namespace morvane::platform
