#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "platform/result.h"
#include "platform/unique_fd.h"

namespace morvane::platform {

// Makes sure the folder exists, is a real folder (not a link), belongs to the
// current user and can be reached by nobody else, creating it with owner-only
// access when missing and taking every other access away from one that has it. A
// shared temporary folder is where other users could plant or swap files between a
// check and their use; this refuses such a folder.
Status ensure_private_folder(const std::filesystem::path& folder);

// A private folder inside the shared folder `parent`, named `prefix`, a hyphen and
// the user's name. When that name is taken by a folder the user cannot keep to
// themself (another user made it first), a fresh folder with a random ending takes
// its place, so nobody can keep the caller out by creating its folder beforehand.
Result<std::filesystem::path> user_private_folder(const std::filesystem::path& parent,
                                                  std::string_view prefix);

// What tells a file and its content apart from any other: where it lives on the disk
// and when it was last written or changed. Taking it again after a check shows
// whether the file checked is still the file at that path.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The regular file at the path (not a link), open for reading so that nobody can change
// it while it is: on Windows no other handle may write, rename or delete it, in the
// launcher or in a program the handle is handed to (ProcessSpawnOptions::held_files).
// On Linux, where files have no sharing modes, it is an ordinary read handle.
Result<UniqueFd> hold_file(const std::filesystem::path& path);

// The identity of the regular file at the path; a link or anything else is refused.
Result<FileIdentity> identify_file(const std::filesystem::path& path);

}  // namespace morvane::platform
