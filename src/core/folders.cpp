/*
 * Turns the system's known folders into the launcher's own places and builds the file paths inside
 * them. The path functions go through the folder functions, so merely asking for a file's path
 * creates or narrows its folder first.
 */
#include "core/folders.h"

#include <initializer_list>
#include <optional>

#include "platform/file_io.h"
#include "platform/known_folders.h"

namespace morvane {
namespace {

constexpr const char* kLauncherFolder = "MorvaneLauncher";
constexpr const char* kGameFolder = ".morvanev2";

// Takes the first candidate that has a value, so their order is the order of preference. With
// none, "." makes the place relative to the current folder.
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

std::filesystem::path Folders::roaming_launcher_dir() const {
    return created(m_places.roaming_launcher);
}

std::filesystem::path Folders::local_launcher_dir() const {
    return created(m_places.local_launcher);
}

std::filesystem::path Folders::game_dir() const {
    return created(m_places.game);
}

std::filesystem::path Folders::config_path() const {
    return roaming_launcher_dir() / "config.json";
}

std::filesystem::path Folders::characters_path() const {
    return roaming_launcher_dir() / "characters.json";
}

std::filesystem::path Folders::launcher_log_path() const {
    return local_launcher_dir() / "launcher.log";
}

Folders known_launcher_folders() {
    // If only the local folder is unknown, both launcher places become the same folder under
    // roaming data, and the log then sits beside the settings.
    return Folders({
        .roaming_launcher = first_known({platform::roaming_app_data_dir()}) / kLauncherFolder,
        .local_launcher =
            first_known({platform::local_app_data_dir(), platform::roaming_app_data_dir()}) / kLauncherFolder,
        .game = first_known({platform::profile_dir()}) / kGameFolder,
        .temporary = platform::temp_dir(),
    });
}

}  // namespace morvane
