#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "platform/unique_fd.h"

namespace morvane::platform {

// Who may read a file that is written. The launcher's own files hold the player's
// data and are the user's alone: whatever the umask, they are created 0600, and an
// existing one of the user's own is narrowed to 0600 when it is written. Files meant
// for others (a website being published) keep the umask's say.
enum class FileAccess { UserOnly, Everyone };

// Files the launcher keeps (flushed before they are named) are written fastest in pieces
// that start at a multiple of this many bytes, in memory and in the file, and hold a
// whole multiple of it: the system may then hand them to the disk directly instead of
// copying them into its cache first.
inline constexpr std::size_t kDirectWriteBlock = 4096;

// Who owns an open file or folder.
enum class Owner { CurrentUser, OtherUser };

// Narrows an open file or folder of the user's own to owner-only access (0600 for a
// file, 0700 for a folder) when its mode says anything else; one of another user's,
// and anything but a plain file or folder, is left as it is. Answers whose it is.
Result<Owner> keep_private(const UniqueFd& fd);

// Creates the folder, and any missing parents, for the user alone: 0700 whatever the
// umask. An existing folder is narrowed as keep_private does.
Status create_private_folder(const std::filesystem::path& folder);

// Reads the whole file as bytes.
Result<std::string> read_file(const std::filesystem::path& path);

// Reads the first bytes of the file, fewer when the file is shorter.
Result<std::string> read_file_prefix(const std::filesystem::path& path, std::size_t max_bytes);

// Creates or truncates the file and writes the bytes in place.
Status write_file(const std::filesystem::path& path, std::string_view bytes,
                  FileAccess access = FileAccess::UserOnly);

// Replaces the file so that readers see either the old or the new content, never a
// torn one: the bytes go to a temporary file in the same folder, which is flushed
// to disk and renamed over the target. On failure the old file is left as it was.
Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                             FileAccess access = FileAccess::UserOnly);

// A file opened for appending; every write lands at the current end of the file,
// even with other writers appending at the same moment. Logs are the user's alone
// (FileAccess::UserOnly).
class AppendFile {
public:
    static Result<AppendFile> open(const std::filesystem::path& path);
    // Writes all bytes in one system call where the system allows it, so that
    // lines of concurrent writers do not interleave.
    Status write(std::string_view bytes);

private:
    explicit AppendFile(UniqueFd fd) : m_fd(std::move(fd)) {}
    UniqueFd m_fd;
};

}  // namespace morvane::platform
