#include "platform/write_all_linux.h"

#include <unistd.h>

#include <cerrno>

#include "platform/system_error.h"

namespace morvane::platform {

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

}  // namespace morvane::platform
