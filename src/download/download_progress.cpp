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
};

constexpr double kShortestElapsedSeconds = 0.001;
constexpr double kLargestEta = std::numeric_limits<std::uint32_t>::max();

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

}  // namespace

Json to_json(const DownloadProgress& progress) {
    return write_record(progress, kDownloadProgressLayout);
}

DownloadProgress compute_download_progress(std::uint64_t received, std::uint64_t total,
                                           std::chrono::nanoseconds elapsed, const std::string& label) {
    double seconds = std::max(std::chrono::duration<double>(elapsed).count(), kShortestElapsedSeconds);
    double speed = static_cast<double>(received) / 1024.0 / seconds;
    return DownloadProgress{
        .percentage = percentage_of(received, total),
        .speed = std::round(speed * 10.0) / 10.0,
        .eta = eta_of(received, total, speed),
        .label = label,
    };
}

void emit_download_progress(EventSink* events, std::uint64_t received, std::uint64_t total,
                            std::chrono::steady_clock::time_point start, const std::string& label) {
    if (events == nullptr) return;
    auto elapsed = std::chrono::steady_clock::now() - start;
    events->emit(kDownloadProgressEvent, to_json(compute_download_progress(received, total, elapsed, label)));
}

}  // namespace morvane
