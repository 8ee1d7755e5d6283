#pragma once

#include <atomic>
#include <cstdint>

namespace morvane {

// What lets cancel_download stop the downloads that run when it is called, and none
// that starts after it: each download notes the count of stops when it starts, and
// stops once the count has moved on. Shared by every command of one window or harness.
class DownloadStops {
public:
    std::uint64_t current() const { return m_stops.load(); }
    void stop_running() { m_stops.fetch_add(1); }
    bool stopped_since(std::uint64_t noted) const { return m_stops.load() != noted; }

private:
    std::atomic<std::uint64_t> m_stops{0};
};

}  // namespace morvane
