#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/private_folder.h"
#include "platform/system_error.h"
#include "platform/unique_fd.h"

namespace morvane::platform {
namespace {

Error not_ours(const std::filesystem::path& folder) {
    return make_error(folder.string() + " is not a folder of the current user");
}

// The login name, or the user number when the name is unknown or unfit for a file name.
std::string user_name() {
    const uid_t user = ::geteuid();
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        std::string name = found->pw_name;
        if (!name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos) return name;
    }
    return std::to_string(user);
}

std::int64_t nanoseconds(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

}  // namespace

Status ensure_private_folder(const std::filesystem::path& folder) {
    std::error_code ignored;
    std::filesystem::create_directories(folder.parent_path(), ignored);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return make_error(system_error_text(errno));
    // Opened without following a link, and judged and tightened through that handle,
    // so what is checked is what is changed.
    UniqueFd handle(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!handle.valid()) {
        if (errno == ELOOP || errno == ENOTDIR) return not_ours(folder);
        return make_error(system_error_text(errno));
    }
    struct stat info {};
    if (::fstat(handle.get(), &info) != 0) return make_error(system_error_text(errno));
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return not_ours(folder);
    if ((info.st_mode & 077) != 0 && ::fchmod(handle.get(), 0700) != 0)
        return make_error(system_error_text(errno));
    return {};
}

Result<std::filesystem::path> user_private_folder(const std::filesystem::path& parent,
                                                  std::string_view prefix) {
    const auto named = parent / (std::string(prefix) + "-" + user_name());
    if (ensure_private_folder(named).ok()) return named;
    std::string fresh = named.string() + "-XXXXXX";
    if (::mkdtemp(fresh.data()) == nullptr) return make_error(system_error_text(errno));
    return std::filesystem::path(fresh);
}

// Files have no sharing modes here; the private folder around the file keeps others out.
Result<UniqueFd> hold_file(const std::filesystem::path& path) {
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file.valid()) return make_error(system_error_text(errno));
    return file;
}

Result<FileIdentity> identify_file(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return make_error(system_error_text(errno));
    if (!S_ISREG(info.st_mode)) return make_error(path.string() + " is not a regular file");
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                        static_cast<std::uint64_t>(info.st_size), nanoseconds(info.st_mtim),
                        nanoseconds(info.st_ctim)};
}

}  // namespace morvane::platform
