#include <io.h>

#include <cstdio>

#include "platform/unique_fd.h"

// On Windows the descriptor is the C runtime's, over a system handle it owns.

namespace morvane::platform {

bool UniqueFd::rewind() const {
    return ::_lseeki64(m_fd, 0, SEEK_SET) == 0;
}

void UniqueFd::reset(int fd) {
    if (m_fd >= 0) ::_close(m_fd);
    m_fd = fd;
}

}  // namespace morvane::platform
