#include <io.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>

#include "platform/unique_fd.h"

// On Windows the descriptor is the C runtime's, over a system handle it owns.

namespace morvane::platform {

bool UniqueFd::rewind() const {
    return ::_lseeki64(m_fd, 0, SEEK_SET) == 0;
}

// Each read names its own offset, so threads reading one file at once never move each
// other's place, as pread does.
bool UniqueFd::read_at(std::uint64_t offset, char* buffer, std::size_t size) const {
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(m_fd));
    if (handle == INVALID_HANDLE_VALUE) return false;
    while (size > 0) {
        const DWORD piece = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD count = 0;
        if (!::ReadFile(handle, buffer, piece, &count, &at) || count == 0) return false;
        buffer += count;
        offset += count;
        size -= count;
    }
    return true;
}

std::optional<std::uint64_t> UniqueFd::size() const {
    __int64 length = ::_filelengthi64(m_fd);
    if (length < 0) return std::nullopt;
    return static_cast<std::uint64_t>(length);
}

std::optional<FileStamp> UniqueFd::stamp() const {
    auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(m_fd));
    BY_HANDLE_FILE_INFORMATION information{};
    if (handle == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(handle, &information))
        return std::nullopt;
    const auto wide = [](DWORD high, DWORD low) { return (static_cast<std::uint64_t>(high) << 32) | low; };
    // FILETIME counts 100-nanosecond steps since 1601, which in nanoseconds would not fit:
    // counted from 1970 they do.
    constexpr std::int64_t kTicksTo1970 = 116'444'736'000'000'000;
    const auto ticks = static_cast<std::int64_t>(
        wide(information.ftLastWriteTime.dwHighDateTime, information.ftLastWriteTime.dwLowDateTime));
    return FileStamp{wide(information.nFileSizeHigh, information.nFileSizeLow), (ticks - kTicksTo1970) * 100};
}

void UniqueFd::reset(int fd) {
    if (m_fd >= 0) ::_close(m_fd);
    m_fd = fd;
}

}  // namespace morvane::platform
