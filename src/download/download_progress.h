#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "core/command.h"
#include "core/json.h"

namespace morvane {

inline constexpr const char* kDownloadProgressEvent = "download-progress";

// The payload of download-progress, keys in this order.
struct DownloadProgress {
    std::uint64_t percentage = 0;  // 0 to 100
    double speed = 0;              // KiB/s since the head arrived, one decimal
    std::uint32_t eta = 0;         // seconds still needed
    std::string label;
};

Json to_json(const DownloadProgress& progress);

// The figures for `received` of `total` bytes after `elapsed` since the head arrived.
DownloadProgress compute_download_progress(std::uint64_t received, std::uint64_t total,
                                           std::chrono::nanoseconds elapsed, const std::string& label);

// Computes the figures now and emits them; a null sink (no window) receives nothing.
void emit_download_progress(EventSink* events, std::uint64_t received, std::uint64_t total,
                            std::chrono::steady_clock::time_point start, const std::string& label);

}  // namespace morvane
