#include "platform/private_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/system_error.h"

namespace morvane::platform {

Status ensure_private_folder(const std::filesystem::path& folder) {
    std::error_code ignored;
    std::filesystem::create_directories(folder.parent_path(), ignored);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return make_error(system_error_text(errno));
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) return make_error(system_error_text(errno));
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return make_error(folder.string() + " is not a folder of the current user");
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && ::chmod(folder.c_str(), 0700) != 0)
        return make_error(system_error_text(errno));
    return {};
}

}  // namespace morvane::platform
