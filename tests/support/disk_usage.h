#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>

namespace morvane::testing {

// The bytes of every file under the folder, hidden partial files included; files that
// go while it counts are skipped.
std::uint64_t bytes_under(const std::filesystem::path& folder);

// The most the folder held while the work ran, sampled at the interval (each sample
// walks the folder, which a timed run pays for).
std::uint64_t peak_bytes_during(const std::filesystem::path& folder, std::chrono::milliseconds interval,
                                const std::function<void()>& work);

}  // namespace morvane::testing
