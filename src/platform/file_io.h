#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "platform/unique_fd.h"

namespace morvane::platform {

// Reads the whole file as bytes.
Result<std::string> read_file(const std::filesystem::path& path);

// Reads the first bytes of the file, fewer when the file is shorter.
Result<std::string> read_file_prefix(const std::filesystem::path& path, std::size_t max_bytes);

// Creates or truncates the file and writes the bytes in place.
Status write_file(const std::filesystem::path& path, std::string_view bytes);

// Replaces the file so that readers see either the old or the new content, never a
// torn one: the bytes go to a temporary file in the same folder, which is flushed
// to disk and renamed over the target. On failure the old file is left as it was.
Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

// A file opened for appending; every write lands at the current end of the file,
// even with other writers appending at the same moment.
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
