#include "core/folders.h"

#include <initializer_list>
#include <optional>

#include "platform/file_io.h"
#include "platform/known_folders.h"

namespace morvane {
namespace {

constexpr const char* kLauncherFolder = "MorvaneLauncher";
constexpr const char* kGameFolder = ".morvanev2";

std::filesystem::path first_known(std::initializer_list<std::optional<std::filesystem::path>> candidates) {
    for (const auto& candidate : candidates)
        if (candidate) return *candidate;
    return ".";
}

// The folders hold the player's passwords, settings and logs, so they are the user's
// alone, and an existing one that others could enter is narrowed on every call.
std::filesystem::path created(std::filesystem::path folder) {
    (void)platform::create_private_folder(folder);
    return folder;
}

}  // namespace

std::filesystem::path roaming_launcher_dir() {
    return created(first_known({platform::roaming_app_data_dir()}) / kLauncherFolder);
}

std::filesystem::path local_launcher_dir() {
    return created(first_known({platform::local_app_data_dir(), platform::roaming_app_data_dir()}) /
                   kLauncherFolder);
}

std::filesystem::path game_dir() {
    return created(first_known({platform::profile_dir()}) / kGameFolder);
}

std::filesystem::path config_path() {
    return roaming_launcher_dir() / "config.json";
}

std::filesystem::path characters_path() {
    return roaming_launcher_dir() / "characters.json";
}

}  // namespace morvane
