#include "download/download_progress.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/record_fields.h"

namespace morvane {
namespace {

// Written only, as the payload of each event.
constexpr RecordLayout kDownloadProgressLayout{
    "DownloadProgress",
    required_field("percentage", &DownloadProgress::percentage),
    required_field("speed", &DownloadProgress::speed),
    required_field("eta", &DownloadProgress::eta),
    required_field("label", &DownloadProgress::label),
    required_field("received", &DownloadProgress::received),
    required_field("total", &DownloadProgress::total),
    required_field("state", &DownloadProgress::state),
    optional_field("attempt", &DownloadProgress::attempt, WhenAbsent::LeftOut),
    optional_field("attempts", &DownloadProgress::attempts, WhenAbsent::LeftOut),
};

constexpr double kShortestElapsedSeconds = 0.001;
constexpr double kLargestEta = std::numeric_limits<std::uint32_t>::max();
constexpr auto kProgressInterval = std::chrono::milliseconds(100);
// How often the ticker looks whether bytes still arrive.
constexpr auto kTickInterval = std::chrono::milliseconds(250);

std::uint64_t percentage_of(std::uint64_t received, std::uint64_t total) {
    if (total == 0) return 0;
    std::uint64_t scaled = received > std::numeric_limits<std::uint64_t>::max() / 100
                               ? std::numeric_limits<std::uint64_t>::max()
                               : received * 100;
    return std::min<std::uint64_t>(scaled / total, 100);
}

std::uint32_t eta_of(std::uint64_t received, std::uint64_t total, double speed) {
    if (received >= total || speed <= 0) return 0;
    double seconds = std::ceil(static_cast<double>(total - received) / 1024.0 / speed);
    return static_cast<std::uint32_t>(std::clamp(seconds, 0.0, kLargestEta));
}

const char* state_text(DownloadState state) {
    switch (state) {
        case DownloadState::Waiting:
            return "waiting";
        case DownloadState::Retrying:
            return "retrying";
        case DownloadState::Downloading:
            break;
    }
    return "downloading";
}

}  // namespace

Json to_json(const DownloadProgress& progress) {
    return write_record(progress, kDownloadProgressLayout);
}

DownloadProgress compute_download_progress(std::uint64_t received, std::uint64_t total, std::uint64_t recent,
                                           std::chrono::nanoseconds recent_elapsed,
                                           const std::string& label) {
    double seconds = std::max(std::chrono::duration<double>(recent_elapsed).count(), kShortestElapsedSeconds);
    double speed = static_cast<double>(recent) / 1024.0 / seconds;
    return DownloadProgress{
        .percentage = percentage_of(received, total),
        .speed = std::round(speed * 10.0) / 10.0,
        .eta = eta_of(received, total, speed),
        .label = label,
        .received = received,
        .total = total,
    };
}

DownloadProgress compute_download_progress(std::uint64_t received, std::uint64_t total,
                                           std::chrono::nanoseconds elapsed, const std::string& label) {
    return compute_download_progress(received, total, received, elapsed, label);
}

void emit_download_progress(EventSink* events, std::uint64_t received, std::uint64_t total,
                            std::chrono::steady_clock::time_point start, const std::string& label) {
    if (events == nullptr) return;
    auto elapsed = std::chrono::steady_clock::now() - start;
    events->emit(kDownloadProgressEvent, to_json(compute_download_progress(received, total, elapsed, label)));
}

ProgressReporter::ProgressReporter(EventSink* events, std::string label, const DownloadPatience& patience)
    : m_events(events), m_label(std::move(label)), m_patience(patience) {
    if (m_events != nullptr) m_ticker = std::thread([this] { tick(); });
}

ProgressReporter::~ProgressReporter() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_ticker.joinable()) m_ticker.join();
}

void ProgressReporter::started(std::uint64_t received, std::uint64_t total) {
    std::lock_guard lock(m_mutex);
    const auto now = Clock::now();
    m_started = true;
    m_state = DownloadState::Downloading;
    m_received = received;
    m_total = total;
    m_last_byte = now;
    // Resumed bytes arrived earlier: the speed counts only what this connection brings.
    m_samples.clear();
    m_samples.emplace_back(now, received);
    emit_locked(now);
}

void ProgressReporter::arrived(std::uint64_t received) {
    std::lock_guard lock(m_mutex);
    const auto now = Clock::now();
    m_received = received;
    m_last_byte = now;
    note_sample_locked(now);
    if (m_state == DownloadState::Waiting) {
        m_state = DownloadState::Downloading;
        emit_locked(now);
    } else if (now - m_last_event >= kProgressInterval) {
        emit_locked(now);
    }
}

void ProgressReporter::retrying(std::uint32_t attempt, std::uint32_t attempts) {
    std::lock_guard lock(m_mutex);
    m_state = DownloadState::Retrying;
    m_attempt = attempt;
    m_attempts = attempts;
    m_samples.clear();
    emit_locked(Clock::now());
}

void ProgressReporter::finished(std::uint64_t received) {
    std::lock_guard lock(m_mutex);
    m_received = std::max(m_total, received);
    m_total = m_received;
    m_state = DownloadState::Downloading;
    emit_locked(Clock::now());
}

void ProgressReporter::note_sample_locked(Clock::time_point now) {
    m_samples.emplace_back(now, m_received);
    const auto window = std::chrono::milliseconds(m_patience.speed_window_ms);
    // One sample at or before the window's start stays, so the stretch measured is the whole window.
    while (m_samples.size() > 2 && now - m_samples[1].first >= window) m_samples.pop_front();
}

void ProgressReporter::emit_locked(Clock::time_point now) {
    if (m_events == nullptr) return;
    m_last_event = now;
    // The oldest sample kept lies at or before the window's start, so the stretch is the
    // whole window once the download has run that long, and the time since the head before.
    std::uint64_t recent = 0;
    std::chrono::nanoseconds stretch{0};
    if (!m_samples.empty()) {
        const auto& [since, bytes_then] = m_samples.front();
        recent = m_received - bytes_then;
        stretch = now - since;
    }
    auto progress = compute_download_progress(m_received, m_total, recent, stretch, m_label);
    progress.state = state_text(m_state);
    if (m_state == DownloadState::Retrying) {
        progress.speed = 0;
        progress.eta = 0;
        progress.attempt = m_attempt;
        progress.attempts = m_attempts;
    }
    m_events->emit(kDownloadProgressEvent, to_json(progress));
}

void ProgressReporter::tick() {
    std::unique_lock lock(m_mutex);
    const auto waiting_after = std::chrono::milliseconds(m_patience.waiting_ms);
    while (!m_stopping) {
        m_wake.wait_for(lock, kTickInterval);
        if (m_stopping || !m_started || m_state != DownloadState::Downloading) continue;
        const auto now = Clock::now();
        if (now - m_last_byte < waiting_after) continue;
        // Nothing arrived for the whole window, so the speed it shows is 0.
        note_sample_locked(now);
        m_state = DownloadState::Waiting;
        emit_locked(now);
    }
}

}  // namespace morvane
