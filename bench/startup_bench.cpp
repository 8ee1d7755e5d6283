// Start-up to first page paint of the launcher against a bare web view window
// showing the same page (bare_webview): as WebKitGTK makes it by default, which the
// target is set against, and drawn in software as the launcher draws it, the floor.
// All run under an Xvfb of this program's own. What each costs once started is
// idle_bench's.
//
//     startup_bench LAUNCHER BARE_WEBVIEW PAGE_DIR [runs]   (default: 5 runs each)
//
// First paint is read off the screen the same way for both programs: sixteen rows
// of the root window are read every few milliseconds and the run ends at the first
// reading with at least kPaintedColours distinct colours. An empty screen and a blank window
// have one or two; the page's backdrop and text give hundreds. No hook inside
// either program is needed, so the launcher is measured exactly as it ships.
//
// Each program runs once unmeasured first, then the runs take turns; each run gets
// a fresh HOME so the launcher starts like a first start.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/x_session.h"
#include "window_session.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using morvane::bench::median;
using morvane::bench::Screen;
using morvane::testing::ChildProcess;
using morvane::testing::VirtualDisplay;
using namespace std::chrono_literals;

constexpr int kScreenWidth = 1600;
constexpr int kScreenHeight = 900;
constexpr std::size_t kPaintedColours = 32;
constexpr auto kPaintBudget = 120s;
constexpr double kStartupTarget = 0.9;

class Bench {
public:
    Bench(VirtualDisplay& display, fs::path work)
        : m_display(display), m_screen(display.name(), kScreenWidth, kScreenHeight), m_work(std::move(work)) {
        if (!m_screen.ok()) {
            std::fprintf(stderr, "cannot open the virtual display\n");
            std::exit(2);
        }
    }

    // Starts the program with a fresh HOME and answers the seconds to first paint.
    double run(const std::string& program, const std::vector<std::string>& arguments) {
        wait_for_blank_screen();
        const fs::path home = fresh_home();
        const auto start = Clock::now();
        auto child = std::make_unique<ChildProcess>(program, arguments, environment_for(home),
                                                    home / "out.txt", home / "err.txt");
        while (m_screen.colours(kPaintedColours) < kPaintedColours) {
            if (child->poll_exit() || Clock::now() - start > kPaintBudget) {
                std::fprintf(stderr, "%s painted nothing (see %s)\n", program.c_str(),
                             (home / "err.txt").c_str());
                std::exit(3);
            }
            std::this_thread::sleep_for(5ms);
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        morvane::bench::stop_tree(std::move(child));
        fs::remove_all(home);
        return seconds;
    }

private:
    fs::path fresh_home() {
        const fs::path home = m_work / ("home-" + std::to_string(++m_runs));
        fs::remove_all(home);
        fs::create_directories(home / "runtime");
        fs::permissions(home / "runtime", fs::perms::owner_all);
        return home;
    }

    std::vector<std::string> environment_for(const fs::path& home) const {
        return morvane::testing::environment_without_display(
            {"DISPLAY=" + m_display.name(), "HOME=" + home.string(),
             "XDG_RUNTIME_DIR=" + (home / "runtime").string(),
             "XDG_CONFIG_HOME=" + (home / ".config").string(),
             "XDG_DATA_HOME=" + (home / ".local/share").string(),
             "XDG_CACHE_HOME=" + (home / ".cache").string()});
    }

    void wait_for_blank_screen() {
        const auto deadline = Clock::now() + 15s;
        while (m_screen.colours(kPaintedColours) >= kPaintedColours && Clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
    }

    VirtualDisplay& m_display;
    Screen m_screen;
    fs::path m_work;
    int m_runs = 0;
};

struct Contender {
    std::string program;
    std::vector<std::string> arguments;
    std::vector<double> seconds;
};

void print_ratio(const char* reference, const Contender& ours, const Contender& theirs, bool with_target) {
    const double ratio = median(ours.seconds) / median(theirs.seconds);
    std::printf("startup to first paint launcher/%s: median %.2f (%.3f s / %.3f s), best %.2f", reference,
                ratio, median(ours.seconds), median(theirs.seconds),
                *std::min_element(ours.seconds.begin(), ours.seconds.end()) /
                    *std::min_element(theirs.seconds.begin(), theirs.seconds.end()));
    if (with_target)
        std::printf("   target <= %.2f   %s", kStartupTarget, ratio <= kStartupTarget ? "met" : "NOT MET");
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: startup_bench LAUNCHER BARE_WEBVIEW PAGE_DIR [runs]\n");
        return 2;
    }
    const int runs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;
    Contender launcher{argv[1], {}, {}};
    Contender bare{argv[2], {argv[3]}, {}};
    Contender software{argv[2], {"--software", argv[3]}, {}};

    VirtualDisplay display(kScreenWidth, kScreenHeight);
    if (display.name().empty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 2;
    }
    const fs::path work = fs::temp_directory_path() / ("morvane-startup-bench-" + std::to_string(getpid()));
    Bench bench(display, work);

    for (Contender* contender : {&launcher, &bare, &software})
        bench.run(contender->program, contender->arguments);
    for (int run = 0; run < runs; ++run) {
        for (Contender* contender : {&launcher, &bare, &software})
            contender->seconds.push_back(bench.run(contender->program, contender->arguments));
        std::printf("run %d: launcher %.3f s, bare web view %.3f s, in software %.3f s\n", run + 1,
                    launcher.seconds.back(), bare.seconds.back(), software.seconds.back());
        std::fflush(stdout);
    }
    fs::remove_all(work);

    print_ratio("bare", launcher, bare, true);
    print_ratio("bare in software", launcher, software, false);
    return 0;
}
