#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace morvane::testing {

// Debian's nginx.
inline constexpr const char* kNginxPath = "/usr/sbin/nginx";

// nginx on a free loopback port, serving a website folder as a website does (Range and
// multi-range requests answered as nginx answers them), with a log of every request's
// bytes both ways, headers included. Its files live in `folder`.
class NginxSite {
public:
    NginxSite(const std::filesystem::path& folder, const std::filesystem::path& site);
    ~NginxSite();
    NginxSite(const NginxSite&) = delete;
    NginxSite& operator=(const NginxSite&) = delete;

    bool running() const { return m_pid > 0; }
    int port() const { return m_port; }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    void forget_requests();
    // Every request and answer since the last forget_requests, in bytes on the wire.
    std::uint64_t bytes_on_the_wire() const;
    // The log since then, a line a request: its bytes, the answer's, the status, the
    // request line and the Range asked for.
    std::string log() const;

private:
    std::filesystem::path log_path() const { return m_folder / "access.log"; }

    std::filesystem::path m_folder;
    int m_port;
    pid_t m_pid = -1;
};

}  // namespace morvane::testing
