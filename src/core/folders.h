#pragma once

#include <filesystem>
#include <utility>

namespace morvane {

// Where the launcher keeps its files. The launcher works the places out once, from the
// user's known folders (known_launcher_folders), and hands them to every command in its
// context; a test points them into its own sandbox. Naming a place creates nothing: each
// folder function creates its folder with its parents on every call, and a failure to
// create is ignored here and shows up in the caller's own file operation.
class Folders {
public:
    struct Places {
        std::filesystem::path roaming_launcher;  // settings and characters
        std::filesystem::path local_launcher;    // the client, its manifest copy and the logs
        std::filesystem::path game;              // the game cache and the marker files
        std::filesystem::path temporary;         // the system's temporary folder
    };

    explicit Folders(Places places) : m_places(std::move(places)) {}

    // The places as named, none of them created.
    const Places& places() const { return m_places; }

    std::filesystem::path roaming_launcher_dir() const;
    std::filesystem::path local_launcher_dir() const;
    std::filesystem::path game_dir() const;
    // Shared with other programs and users, so it is used as it is: whoever keeps
    // files there makes a folder of their own inside.
    const std::filesystem::path& temp_dir() const { return m_places.temporary; }

    std::filesystem::path config_path() const;
    std::filesystem::path characters_path() const;
    std::filesystem::path launcher_log_path() const;

private:
    Places m_places;
};

// The launcher's folders as the system names them: the roaming and local application
// data folders (the roaming one standing in for a local one the system cannot tell)
// and the user's profile, each with the launcher's own folder name, the current folder
// in place of any other the system cannot tell, and the system's temporary folder.
Folders known_launcher_folders();

}  // namespace morvane
