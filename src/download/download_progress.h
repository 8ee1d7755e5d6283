#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/command.h"
#include "core/json.h"
#include "core/settings.h"

namespace morvane {

inline constexpr const char* kDownloadProgressEvent = "download-progress";

// What a running download is doing, as the page words it in `state`.
enum class DownloadState { Downloading, Waiting, Retrying };

// The payload of download-progress, keys in this order.
struct DownloadProgress {
    std::uint64_t percentage = 0;  // 0 to 100
    double speed = 0;              // KiB/s over the recent stretch, one decimal
    std::uint32_t eta = 0;         // seconds still needed at that speed
    std::string label;
    std::uint64_t received = 0;  // bytes of the file so far, resumed ones included
    std::uint64_t total = 0;     // bytes of the whole file, 0 when unknown
    std::string state = "downloading";
    // Only while retrying: the attempt about to be made, of how many at most.
    std::optional<std::uint32_t> attempt;
    std::optional<std::uint32_t> attempts;
};

Json to_json(const DownloadProgress& progress);

// The figures for `received` of `total` bytes after `elapsed` since the head arrived.
DownloadProgress compute_download_progress(std::uint64_t received, std::uint64_t total,
                                           std::chrono::nanoseconds elapsed, const std::string& label);

// The same with the speed taken from the bytes of the recent stretch alone: `recent`
// bytes arrived in the last `recent_elapsed`.
DownloadProgress compute_download_progress(std::uint64_t received, std::uint64_t total, std::uint64_t recent,
                                           std::chrono::nanoseconds recent_elapsed, const std::string& label);

// Computes the figures now and emits them; a null sink (no window) receives nothing.
void emit_download_progress(EventSink* events, std::uint64_t received, std::uint64_t total,
                            std::chrono::steady_clock::time_point start, const std::string& label);

// Tells the page how one download goes, from the worker that reads it and from a
// ticker of its own, which is what notices that nothing arrives: the page then hears
// "waiting", and the speed (that of the last speed window) falls to 0. Between the first
// and the last event the page hears of arriving bytes at most every 100 ms.
class ProgressReporter {
public:
    ProgressReporter(EventSink* events, std::string label, const DownloadPatience& patience);
    ~ProgressReporter();
    ProgressReporter(const ProgressReporter&) = delete;
    ProgressReporter& operator=(const ProgressReporter&) = delete;

    // A response head arrived: the file continues from `received` of `total`.
    void started(std::uint64_t received, std::uint64_t total);
    void arrived(std::uint64_t received);
    // The connection was lost; attempt `attempt` of `attempts` comes next.
    void retrying(std::uint32_t attempt, std::uint32_t attempts);
    // The closing event: everything that arrived, of at least that much.
    void finished(std::uint64_t received);

private:
    using Clock = std::chrono::steady_clock;
    void tick();
    void emit_locked(Clock::time_point now);
    void note_sample_locked(Clock::time_point now);

    EventSink* m_events;
    const std::string m_label;
    const DownloadPatience m_patience;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    bool m_started = false;
    DownloadState m_state = DownloadState::Downloading;
    std::uint32_t m_attempt = 0;
    std::uint32_t m_attempts = 0;
    std::uint64_t m_received = 0;
    std::uint64_t m_total = 0;
    Clock::time_point m_last_byte;
    Clock::time_point m_last_event;
    // (when, how many bytes so far): enough of the recent past to measure its speed.
    std::deque<std::pair<Clock::time_point, std::uint64_t>> m_samples;
    std::thread m_ticker;  // last: it uses everything above
};

}  // namespace morvane
