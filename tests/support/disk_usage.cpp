#include "support/disk_usage.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>

namespace morvane::testing {

std::uint64_t bytes_under(const std::filesystem::path& folder) {
    std::uint64_t total = 0;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        std::error_code size_error;
        if (it->is_regular_file(size_error)) total += it->file_size(size_error);
    }
    return total;
}

std::uint64_t peak_bytes_during(const std::filesystem::path& folder, std::chrono::milliseconds interval,
                                const std::function<void()>& work) {
    std::atomic<bool> done{false};
    std::uint64_t peak = 0;
    std::thread sampler([&] {
        while (!done) {
            peak = std::max(peak, bytes_under(folder));
            std::this_thread::sleep_for(interval);
        }
    });
    work();
    done = true;
    sampler.join();
    return std::max(peak, bytes_under(folder));
}

}  // namespace morvane::testing
