#include "support/file_mode.h"

#include <sys/stat.h>

#include <cstdio>

namespace morvane::testing {

std::string mode_of(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return "missing";
    char text[8];
    std::snprintf(text, sizeof text, "%o", static_cast<unsigned>(info.st_mode & 07777));
    return text;
}

}  // namespace morvane::testing
