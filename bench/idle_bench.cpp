// What the launcher costs at rest, against a bare web view window showing the same
// page (bare_webview) as WebKitGTK makes it by default, which the memory target is
// set against, and drawn in software as the launcher draws it, the floor; all under
// an Xvfb of this program's own. And how long a warm start takes until the page
// reports "Ready to play!".
//
//     idle_bench DEMO_LAUNCHER BARE_WEBVIEW PAGE_DIR DEVSITE SITE_DIR
//                [warm-runs] [idle-runs] [settle-seconds] [screenshot.png]
//                (defaults: 5 warm starts, 3 idle runs each, 10 s)
//
// The demo launcher runs against the demo website (morvane-devsite serving SITE_DIR
// on the demo port). Its first start downloads the client and the cache; every later
// start is warm: the checks find everything current. A start is ready when the page
// writes "=== Launcher Initialization Complete ===" to the launcher log, which it does
// right after the status line says "Ready to play!".
//
// Each idle run starts the program, gives its window the input focus, waits for the
// settle time after the page is ready (the bare window after its first paint), then
// samples the CPU time of the program and every process below it (utime + stime
// from /proc/PID/stat) over 10 s, three ways:
//   focused    the window has the input focus, as after start;
//   unfocused  the input focus moved to a small window of this program's own, as
//              when the player clicks another application: the window stays in view.
//              Xvfb has no window manager, so the focus is set with XSetInputFocus;
//              the toolkit sees FocusOut on its window and the web view tells the
//              page, which gets a window "blur" event;
//   hidden     the window unmapped, as a window manager does to a minimised window;
//              the page's document becomes hidden.
// Both unfocused and hidden are sampled after a wait longer than the page's pause
// delay. Then the window is mapped and focused again, and 5 s are sampled to see the
// motion come back. Memory is read while focused: PSS from smaps_rollup and RSS,
// each summed over the tree. CPU time rather than wall time is summed, so other work
// on the machine disturbs the figures little; each figure is the median of the runs.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/cli_runner.h"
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
constexpr const char* kReadyLine = "=== Launcher Initialization Complete ===";
constexpr auto kSample = 10s;
constexpr auto kResumedSample = 5s;
// Longer than the page waits after losing focus before its motion rests.
constexpr auto kRestWait = 6s;

constexpr double kFocusedTarget = 0.3;
constexpr double kUnfocusedTarget = 0.02;
constexpr double kPssRatioTarget = 0.75;

struct IdleFigures {
    double focused = 0;
    double unfocused = 0;
    double hidden = 0;
    double resumed = 0;
    morvane::bench::TreeMemory memory;
};

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

bool port_is_free(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return free;
}

[[noreturn]] void give_up(const std::string& why) {
    std::fprintf(stderr, "%s\n", why.c_str());
    std::exit(3);
}

class IdleBench {
public:
    IdleBench(const VirtualDisplay& display, fs::path work)
        : m_display(display), m_screen(display.name(), kScreenWidth, kScreenHeight), m_work(std::move(work)) {
        if (!m_screen.ok()) give_up("cannot open the virtual display");
        m_home = m_work / "home";
        fs::create_directories(m_home / "runtime");
        fs::permissions(m_home / "runtime", fs::perms::owner_all);
    }

    // Starts the demo launcher with the benchmark's HOME and answers the seconds
    // until its page is ready; the launcher is left running.
    double start_launcher(const std::string& program, std::unique_ptr<ChildProcess>& child,
                          std::chrono::seconds budget) {
        wait_for_blank_screen();
        const fs::path log = m_home / ".local/share/MorvaneLauncher/launcher.log";
        const std::size_t earlier = count_of(read_text(log), kReadyLine);
        const auto start = Clock::now();
        child = start_program(program, {});
        while (count_of(read_text(log), kReadyLine) <= earlier) {
            if (child->poll_exit() || Clock::now() - start > budget)
                give_up(program + " did not get ready (see " + (m_home / "err.txt").string() + ")");
            std::this_thread::sleep_for(10ms);
        }
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

    std::unique_ptr<ChildProcess> start_bare(const std::string& program,
                                             const std::vector<std::string>& args) {
        wait_for_blank_screen();
        auto child = start_program(program, args);
        const auto start = Clock::now();
        while (m_screen.colours(kPaintedColours) < kPaintedColours) {
            if (child->poll_exit() || Clock::now() - start > 120s) give_up(program + " painted nothing");
            std::this_thread::sleep_for(20ms);
        }
        return child;
    }

    IdleFigures idle(ChildProcess& child, std::chrono::seconds settle, const std::string& screenshot) {
        const Window window = window_of(child);
        m_screen.focus(window);
        std::this_thread::sleep_for(settle);
        if (!screenshot.empty()) take_screenshot(window, screenshot);
        IdleFigures figures;
        figures.focused = cores_over(child, kSample);
        figures.memory = morvane::bench::memory_of_tree(child.pid());
        m_screen.focus_elsewhere();
        std::this_thread::sleep_for(kRestWait);
        figures.unfocused = cores_over(child, kSample);
        m_screen.hide(window);
        std::this_thread::sleep_for(kRestWait);
        figures.hidden = cores_over(child, kSample);
        m_screen.show(window);
        m_screen.focus(window);
        std::this_thread::sleep_for(1s);
        figures.resumed = cores_over(child, kResumedSample);
        return figures;
    }

private:
    std::unique_ptr<ChildProcess> start_program(const std::string& program,
                                                const std::vector<std::string>& args) {
        const std::vector<std::string> environment = morvane::testing::environment_without_display(
            {"DISPLAY=" + m_display.name(), "HOME=" + m_home.string(),
             "XDG_RUNTIME_DIR=" + (m_home / "runtime").string(),
             "XDG_CONFIG_HOME=" + (m_home / ".config").string(),
             "XDG_DATA_HOME=" + (m_home / ".local/share").string(),
             "XDG_CACHE_HOME=" + (m_home / ".cache").string()});
        return std::make_unique<ChildProcess>(program, args, environment, m_home / "out.txt",
                                              m_home / "err.txt");
    }

    Window window_of(const ChildProcess& child) {
        const auto deadline = Clock::now() + 30s;
        while (Clock::now() < deadline) {
            if (Window window = m_screen.window_of(child.pid())) return window;
            std::this_thread::sleep_for(50ms);
        }
        give_up("the program's window was not found");
    }

    static double cores_over(const ChildProcess& child, std::chrono::seconds span) {
        const auto before = morvane::bench::cpu_ticks(child.pid());
        const auto start = Clock::now();
        std::this_thread::sleep_for(span);
        const auto after = morvane::bench::cpu_ticks(child.pid());
        return morvane::bench::cores_between(before, after, Clock::now() - start);
    }

    void take_screenshot(Window window, const std::string& path) {
        auto shot = morvane::testing::run_program("/usr/bin/env", {"DISPLAY=" + m_display.name(), "import",
                                                                   "-window", std::to_string(window), path});
        if (shot.exit_code != 0) std::fprintf(stderr, "screenshot failed: %s\n", shot.err.c_str());
    }

    void wait_for_blank_screen() {
        const auto deadline = Clock::now() + 15s;
        while (m_screen.colours(kPaintedColours) >= kPaintedColours && Clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
    }

    const VirtualDisplay& m_display;
    Screen m_screen;
    fs::path m_work;
    fs::path m_home;
};

struct Medians {
    std::vector<IdleFigures> runs;
    double of(const std::function<double(const IdleFigures&)>& pick) const {
        std::vector<double> values;
        for (const auto& run : runs) values.push_back(pick(run));
        return median(values);
    }
};

void print_idle(const char* name, const Medians& figures) {
    for (const auto& run : figures.runs)
        std::printf(
            "idle %s run: focused %.3f, unfocused %.3f, hidden %.3f, refocused %.3f cores; "
            "PSS %.1f MiB, RSS %.1f MiB (%s)\n",
            name, run.focused, run.unfocused, run.hidden, run.resumed, run.memory.pss_mib, run.memory.rss_mib,
            run.memory.breakdown.c_str());
}

const char* verdict(bool met) {
    return met ? "met" : "NOT MET";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr,
                     "usage: idle_bench DEMO_LAUNCHER BARE_WEBVIEW PAGE_DIR DEVSITE SITE_DIR [warm-runs] "
                     "[idle-runs] [settle-seconds] [screenshot.png]\n");
        return 2;
    }
    const std::string launcher = argv[1], bare = argv[2], page_dir = argv[3], devsite = argv[4],
                      site = argv[5];
    const int warm_runs = argc > 6 ? std::max(1, std::atoi(argv[6])) : 5;
    const int idle_runs = argc > 7 ? std::max(1, std::atoi(argv[7])) : 3;
    const auto settle = std::chrono::seconds(argc > 8 ? std::max(1, std::atoi(argv[8])) : 10);
    const std::string screenshot = argc > 9 ? argv[9] : "";

    if (!port_is_free(MORVANE_DEMO_PORT))
        give_up("the demo website's port " + std::to_string(MORVANE_DEMO_PORT) + " is in use");
    VirtualDisplay display(kScreenWidth, kScreenHeight);
    if (display.name().empty()) give_up("Xvfb did not start");
    const fs::path work = fs::temp_directory_path() / ("morvane-idle-bench-" + std::to_string(getpid()));
    fs::create_directories(work);
    ChildProcess website(devsite, {"--root", site, "--port", std::to_string(MORVANE_DEMO_PORT)},
                         morvane::testing::environment_without_display({}), work / "site.out",
                         work / "site.err");
    if (!morvane::testing::wait_until(
            [&] { return read_text(work / "site.out").find("Serving") != std::string::npos; }, 30s))
        give_up("the demo website did not start: " + read_text(work / "site.err"));

    IdleBench bench(display, work);
    std::unique_ptr<ChildProcess> child;
    const double cold = bench.start_launcher(launcher, child, 300s);
    morvane::bench::stop_tree(std::move(child));
    std::printf("cold start to ready (downloads client and cache): %.3f s\n", cold);

    std::vector<double> warm;
    for (int run = 0; run < warm_runs; ++run) {
        warm.push_back(bench.start_launcher(launcher, child, 120s));
        morvane::bench::stop_tree(std::move(child));
        std::printf("warm start %d to ready: %.3f s\n", run + 1, warm.back());
        std::fflush(stdout);
    }

    Medians ours, theirs, software;
    for (int run = 0; run < idle_runs; ++run) {
        bench.start_launcher(launcher, child, 120s);
        ours.runs.push_back(bench.idle(*child, settle, run == 0 ? screenshot : ""));
        morvane::bench::stop_tree(std::move(child));
        child = bench.start_bare(bare, {page_dir});
        theirs.runs.push_back(bench.idle(*child, settle, ""));
        morvane::bench::stop_tree(std::move(child));
        child = bench.start_bare(bare, {"--software", page_dir});
        software.runs.push_back(bench.idle(*child, settle, ""));
        morvane::bench::stop_tree(std::move(child));
        std::printf("idle run %d done\n", run + 1);
        std::fflush(stdout);
    }
    fs::remove_all(work);

    print_idle("launcher", ours);
    print_idle("bare web view", theirs);
    print_idle("bare web view in software", software);
    auto focused = [](const IdleFigures& f) { return f.focused; };
    auto unfocused = [](const IdleFigures& f) { return f.unfocused; };
    auto hidden = [](const IdleFigures& f) { return f.hidden; };
    auto resumed = [](const IdleFigures& f) { return f.resumed; };
    auto pss = [](const IdleFigures& f) { return f.memory.pss_mib; };
    auto rss = [](const IdleFigures& f) { return f.memory.rss_mib; };
    std::printf("warm start to ready: median %.3f s, best %.3f s\n", median(warm),
                *std::min_element(warm.begin(), warm.end()));
    std::printf(
        "idle cores focused: launcher %.3f (bare web view %.3f, in software %.3f)   target <= %.2f   %s\n",
        ours.of(focused), theirs.of(focused), software.of(focused), kFocusedTarget,
        verdict(ours.of(focused) <= kFocusedTarget));
    std::printf(
        "idle cores unfocused: launcher %.3f (bare web view %.3f, in software %.3f)   target <= %.2f   %s\n",
        ours.of(unfocused), theirs.of(unfocused), software.of(unfocused), kUnfocusedTarget,
        verdict(ours.of(unfocused) <= kUnfocusedTarget));
    std::printf(
        "idle cores hidden: launcher %.3f (bare web view %.3f, in software %.3f)   target <= %.2f   %s\n",
        ours.of(hidden), theirs.of(hidden), software.of(hidden), kUnfocusedTarget,
        verdict(ours.of(hidden) <= kUnfocusedTarget));
    std::printf("idle cores refocused: launcher %.3f (bare web view %.3f, in software %.3f)\n",
                ours.of(resumed), theirs.of(resumed), software.of(resumed));
    const double pss_ratio = ours.of(pss) / theirs.of(pss);
    std::printf("idle PSS: launcher %.1f MiB (bare web view %.1f MiB, ratio %.2f)   target <= %.2f   %s\n",
                ours.of(pss), theirs.of(pss), pss_ratio, kPssRatioTarget,
                verdict(pss_ratio <= kPssRatioTarget));
    std::printf(
        "idle PSS against software: launcher %.1f MiB (bare web view in software %.1f MiB, ratio %.2f)\n",
        ours.of(pss), software.of(pss), ours.of(pss) / software.of(pss));
    std::printf("idle RSS: launcher %.1f MiB (bare web view %.1f MiB, ratio %.2f; in software %.1f MiB)\n",
                ours.of(rss), theirs.of(rss), ours.of(rss) / theirs.of(rss), software.of(rss));
    return 0;
}
