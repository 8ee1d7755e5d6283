// Start-up to first page paint, and idle resident memory, of the launcher against a
// bare web view window showing the same page (bare_webview), both under an Xvfb of
// this program's own.
//
//     startup_bench LAUNCHER BARE_WEBVIEW PAGE_DIR [runs] [settle-seconds]
//                                                  (defaults: 5 runs each, 10 s)
//
// First paint is read off the screen the same way for both programs: the root
// window is grabbed every few milliseconds and the run ends at the first grab with
// at least kPaintedColours distinct colours. An empty screen and a blank window
// have one or two; the page's backdrop and text give hundreds. No hook inside
// either program is needed, so the launcher is measured exactly as it ships.
//
// Idle memory is the sum of VmRSS over the program and every process below it (the
// web and network processes), read from /proc after the page has settled.
//
// Each program runs once unmeasured first, then the runs alternate; each run gets
// a fresh HOME so the launcher starts like a first start.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "support/x_session.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using morvane::testing::ChildProcess;
using morvane::testing::VirtualDisplay;
using namespace std::chrono_literals;

constexpr int kScreenWidth = 1600;
constexpr int kScreenHeight = 900;
constexpr std::size_t kPaintedColours = 32;
constexpr auto kPaintBudget = 120s;
constexpr double kStartupTarget = 1.2;
constexpr double kMemoryTargetMiB = 350.0;

// Distinct colours on screen, counting stops at `enough`. Every second pixel of
// every second row is plenty to see a page and cheap enough to poll often.
std::size_t screen_colours(Display* display, std::size_t enough) {
    Window root = DefaultRootWindow(display);
    XImage* image = XGetImage(display, root, 0, 0, kScreenWidth, kScreenHeight, AllPlanes, ZPixmap);
    if (image == nullptr) return 0;
    std::unordered_set<unsigned long> seen;
    for (int y = 0; y < kScreenHeight && seen.size() < enough; y += 2)
        for (int x = 0; x < kScreenWidth && seen.size() < enough; x += 2) seen.insert(XGetPixel(image, x, y));
    XDestroyImage(image);
    return seen.size();
}

std::vector<int> children_of(int parent) {
    std::vector<int> result;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // Fields after the command name, which is in parentheses and may hold blanks.
        std::istringstream rest(line.substr(line.rfind(')') + 2));
        char state;
        int ppid = 0;
        if (rest >> state >> ppid && ppid == parent) result.push_back(std::stoi(name));
    }
    return result;
}

std::vector<int> process_tree(int root) {
    std::vector<int> tree{root};
    for (std::size_t at = 0; at < tree.size(); ++at)
        for (int child : children_of(tree[at])) tree.push_back(child);
    return tree;
}

struct ProcessMemory {
    std::string name;
    double mib = 0;
};

ProcessMemory memory_of(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    ProcessMemory memory;
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("Name:")) memory.name = line.substr(line.find_first_not_of(" \t", 5));
        if (line.starts_with("VmRSS:")) memory.mib = std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    }
    return memory;
}

struct Measured {
    double seconds = 0;
    double idle_mib = 0;
    std::string breakdown;
};

class Bench {
public:
    Bench(VirtualDisplay& screen, fs::path work) : m_screen(screen), m_work(std::move(work)) {
        m_display = XOpenDisplay(screen.name().c_str());
        if (m_display == nullptr) {
            std::fprintf(stderr, "cannot open the virtual display\n");
            std::exit(2);
        }
    }
    ~Bench() { XCloseDisplay(m_display); }

    // Starts the program with a fresh HOME and times it to first paint; with a
    // settle time, also sums its idle memory.
    Measured run(const std::string& program, const std::vector<std::string>& arguments,
                 std::chrono::seconds settle) {
        wait_for_blank_screen();
        const fs::path home = fresh_home();
        const auto start = Clock::now();
        auto child = std::make_unique<ChildProcess>(program, arguments, environment_for(home),
                                                    home / "out.txt", home / "err.txt");
        Measured measured;
        while (screen_colours(m_display, kPaintedColours) < kPaintedColours) {
            if (child->poll_exit() || Clock::now() - start > kPaintBudget) {
                std::fprintf(stderr, "%s painted nothing (see %s)\n", program.c_str(),
                             (home / "err.txt").c_str());
                std::exit(3);
            }
            std::this_thread::sleep_for(5ms);
        }
        measured.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (settle.count() > 0) {
            std::this_thread::sleep_for(settle);
            sum_memory(child->pid(), measured);
        }
        stop(std::move(child));
        fs::remove_all(home);
        return measured;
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
            {"DISPLAY=" + m_screen.name(), "HOME=" + home.string(),
             "XDG_RUNTIME_DIR=" + (home / "runtime").string(),
             "XDG_CONFIG_HOME=" + (home / ".config").string(),
             "XDG_DATA_HOME=" + (home / ".local/share").string(),
             "XDG_CACHE_HOME=" + (home / ".cache").string()});
    }

    void sum_memory(int pid, Measured& measured) {
        std::ostringstream parts;
        for (int member : process_tree(pid)) {
            ProcessMemory memory = memory_of(member);
            measured.idle_mib += memory.mib;
            char part[128];
            std::snprintf(part, sizeof part, "%s%s %.0f", parts.tellp() > 0 ? ", " : "", memory.name.c_str(),
                          memory.mib);
            parts << part;
        }
        measured.breakdown = parts.str();
    }

    // Ends the program and waits until its web processes are gone too, so they
    // neither paint nor eat memory during the next run.
    void stop(std::unique_ptr<ChildProcess> child) {
        const std::vector<int> tree = process_tree(child->pid());
        ::kill(child->pid(), SIGTERM);
        if (!child->wait_exit(10s)) child.reset();  // SIGKILL
        const auto deadline = Clock::now() + 15s;
        for (int member : tree) {
            while (fs::exists("/proc/" + std::to_string(member)) && Clock::now() < deadline)
                std::this_thread::sleep_for(20ms);
        }
    }

    void wait_for_blank_screen() {
        const auto deadline = Clock::now() + 15s;
        while (screen_colours(m_display, kPaintedColours) >= kPaintedColours && Clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
    }

    VirtualDisplay& m_screen;
    fs::path m_work;
    Display* m_display = nullptr;
    int m_runs = 0;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: startup_bench LAUNCHER BARE_WEBVIEW PAGE_DIR [runs] [settle-seconds]\n");
        return 2;
    }
    const std::string launcher = argv[1];
    const std::string bare = argv[2];
    const std::vector<std::string> bare_arguments{argv[3]};
    const int runs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;
    const auto settle = std::chrono::seconds(argc > 5 ? std::max(1, std::atoi(argv[5])) : 10);

    VirtualDisplay screen(kScreenWidth, kScreenHeight);
    if (screen.name().empty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 2;
    }
    const fs::path work = fs::temp_directory_path() / ("morvane-startup-bench-" + std::to_string(getpid()));
    Bench bench(screen, work);

    bench.run(launcher, {}, 0s);
    bench.run(bare, bare_arguments, 0s);
    std::vector<double> ours, theirs;
    Measured ours_idle, theirs_idle;
    for (int run = 0; run < runs; ++run) {
        const bool last = run + 1 == runs;
        Measured a = bench.run(launcher, {}, last ? settle : 0s);
        Measured b = bench.run(bare, bare_arguments, last ? settle : 0s);
        ours.push_back(a.seconds);
        theirs.push_back(b.seconds);
        if (last) ours_idle = a, theirs_idle = b;
        std::printf("run %d: launcher %.3f s, bare web view %.3f s\n", run + 1, a.seconds, b.seconds);
        std::fflush(stdout);
    }
    fs::remove_all(work);

    const double ratio = median(ours) / median(theirs);
    std::printf("idle resident launcher: %s\n", ours_idle.breakdown.c_str());
    std::printf("idle resident bare web view: %s\n", theirs_idle.breakdown.c_str());
    std::printf(
        "startup to first paint launcher/bare: median %.2f (%.3f s / %.3f s), best %.2f   target <= %.2f   "
        "%s\n",
        ratio, median(ours), median(theirs),
        *std::min_element(ours.begin(), ours.end()) / *std::min_element(theirs.begin(), theirs.end()),
        kStartupTarget, ratio <= kStartupTarget ? "met" : "NOT MET");
    std::printf(
        "idle resident launcher: %.1f MiB (bare web view %.1f MiB, ratio %.2f)   target <= %.0f MiB   %s\n",
        ours_idle.idle_mib, theirs_idle.idle_mib, ours_idle.idle_mib / theirs_idle.idle_mib, kMemoryTargetMiB,
        ours_idle.idle_mib <= kMemoryTargetMiB ? "met" : "NOT MET");
    return 0;
}
