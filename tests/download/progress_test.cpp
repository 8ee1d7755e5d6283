#include <gtest/gtest.h>

#include <limits>

#include "download/download_progress.h"

namespace morvane {
namespace {

using namespace std::chrono_literals;

TEST(DownloadProgress, FiguresFollowTheFormulas) {
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        std::string name;
        std::uint64_t received, total;
        std::chrono::nanoseconds elapsed;
        std::uint64_t percentage;
        double speed;
        std::uint32_t eta;
    } cases[] = {
        {"opening", 0, 5000, 0ns, 0, 0.0, 0},
        {"no total", 4096, 0, 1s, 0, 4.0, 0},
        {"half", 1024, 2048, 1s, 50, 1.0, 1},
        {"remainder dropped", 999, 1000, 1s, 99, 1.0, 1},
        {"over the total", 3000, 1000, 1s, 100, 2.9, 0},
        {"elapsed raised to a millisecond", 1024, 4096, 10ns, 25, 1000.0, 1},
        {"halves round away from zero", 1280, 1 << 20, 1s, 0, 1.3, 819},
        {"eta rounds up", 1024, 1024 * 10 + 1, 1s, 9, 1.0, 10},
        {"product overflows", kMax / 2, kMax, 1s, 1, static_cast<double>(kMax / 2) / 1024.0, 1},
        {"eta capped", 1, kMax, 1000s, 0, 0.0, 4294967295u},
    };
    for (const Case& c : cases) {
        DownloadProgress progress = compute_download_progress(c.received, c.total, c.elapsed, "label");
        EXPECT_EQ(progress.percentage, c.percentage) << c.name;
        EXPECT_DOUBLE_EQ(progress.speed, c.speed) << c.name;
        EXPECT_EQ(progress.eta, c.eta) << c.name;
        EXPECT_EQ(progress.label, "label") << c.name;
    }
}

TEST(DownloadProgress, PayloadKeysComeInOrder) {
    DownloadProgress progress{42, 12.5, 7, "Downloading game cache..."};
    EXPECT_EQ(to_json(progress).dump(),
              R"({"percentage":42,"speed":12.5,"eta":7,"label":"Downloading game cache..."})");
}

}  // namespace
}  // namespace morvane
