#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace morvane::platform {

// What tells a file's content apart without reading it: its size and the time of its
// last change, in nanoseconds since the system's epoch (as finely as the system keeps it).
struct FileStamp {
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    bool operator==(const FileStamp&) const = default;
};

// Owns one file descriptor and closes it when dropped.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    // Moves a file's offset back to its start, so that it can be read through again;
    // answers whether that worked.
    bool rewind() const;
    // Reads exactly `size` bytes from `offset` on; answers false when the file has fewer
    // there or cannot be read. Threads may read one file at once. Where the file's offset
    // is shared, it moves.
    bool read_at(std::uint64_t offset, char* buffer, std::size_t size) const;
    // The size of the open file, when the system can tell it.
    std::optional<std::uint64_t> size() const;
    std::optional<FileStamp> stamp() const;
    int release() {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset(int fd = -1);

private:
    int m_fd = -1;
};

}  // namespace morvane::platform
