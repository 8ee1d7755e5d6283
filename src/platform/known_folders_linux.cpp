/*
 * Finds the user's folders from environment variables first, falling back to the password database
 * or a fixed path. The configuration and data folders share one helper that builds on the home
 * folder when their own variable gives nothing, so a changed HOME moves them too. No folder is
 * created or checked for existence here.
 */
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

#include "platform/known_folders.h"

namespace morvane::platform {
namespace {

std::optional<std::filesystem::path> absolute_env(const char* name) {
    const char* value = std::getenv(name);
    // An empty or relative value counts as unset, so the result does not depend on the working
    // folder.
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return std::filesystem::path(value);
}

std::optional<std::filesystem::path> home() {
    if (auto from_env = absolute_env("HOME")) return from_env;
    // The entry lies in static storage that a later lookup may overwrite, so its path is copied
    // out at once.
    if (const passwd* entry = getpwuid(getuid());
        entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] == '/')
        return std::filesystem::path(entry->pw_dir);
    return std::nullopt;
}

std::optional<std::filesystem::path> xdg_or_home(const char* variable, const char* below_home) {
    if (auto from_env = absolute_env(variable)) return from_env;
    if (auto base = home()) return *base / below_home;
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> roaming_app_data_dir() {
    return xdg_or_home("XDG_CONFIG_HOME", ".config");
}

std::optional<std::filesystem::path> local_app_data_dir() {
    return xdg_or_home("XDG_DATA_HOME", ".local/share");
}

std::optional<std::filesystem::path> profile_dir() {
    return home();
}

std::filesystem::path temp_dir() {
    if (auto from_env = absolute_env("TMPDIR")) return *from_env;
    return "/tmp";
}

std::filesystem::path current_executable() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : path;
}

}  // namespace morvane::platform
