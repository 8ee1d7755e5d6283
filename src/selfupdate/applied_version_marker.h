#pragma once

#include <filesystem>
#include <string_view>

#include "core/folders.h"

namespace morvane {

// "launcher_applied_version.txt" in the game folder: the version whose installer was
// last started.
std::filesystem::path applied_version_path(const Folders& folders);

// Stores the trimmed version as the whole marker, just before the launcher hands over
// to the installer; failures are ignored.
void write_applied_version(const Folders& folders, std::string_view version);

// What the applied-version marker says about the remote version.
struct MarkerVerdict {
    bool already_applied = false;
    // An installer for this version was started moments ago and may still be running.
    bool held = false;
};

// How the remote version compares with the running launcher's.
enum class RemoteVersion { Newer, NotNewer };

// Reads the marker and weighs it against the remote version. A marker for a version
// that is still newer than the running launcher is held for 15 minutes after it was
// written; after that, or when its age cannot be told, it is deleted so the update
// is offered again. Both cases are written to the launcher log.
MarkerVerdict judge_applied_marker(const Folders& folders, std::string_view remote, std::string_view local,
                                   RemoteVersion remote_version);

}  // namespace morvane
