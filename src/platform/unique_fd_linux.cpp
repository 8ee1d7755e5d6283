#include <unistd.h>

#include "platform/unique_fd.h"

namespace morvane::platform {

bool UniqueFd::rewind() const {
    return ::lseek(m_fd, 0, SEEK_SET) == 0;
}

void UniqueFd::reset(int fd) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
}

}  // namespace morvane::platform
