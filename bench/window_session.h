#pragma once

// What the window benchmarks share: reading a program's process tree from /proc
// (CPU time, PSS and RSS) and watching and steering its window on an X server with
// no window manager.

#include <X11/Xlib.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/x_session.h"

namespace morvane::bench {

// The program and every process below it (the web and network processes).
std::vector<int> process_tree(int root);

// CPU time (user and system, in clock ticks) of each process of the tree.
std::map<int, unsigned long long> cpu_ticks(int root);

// CPU cores used between two samples of the same tree: the CPU time the processes
// spent, per second of wall time. A process that appeared in between counts from
// zero; one that ended in between is lost, which an idle window does not do.
double cores_between(const std::map<int, unsigned long long>& before,
                     const std::map<int, unsigned long long>& after, std::chrono::duration<double> wall);

struct TreeMemory {
    double pss_mib = 0;
    double rss_mib = 0;
    std::string breakdown;  // "name pss/rss, ..." per process, in MiB
};

// Proportional set size (from smaps_rollup) and resident set size summed over the
// tree. PSS shares each library page among the processes mapping it, so the sum is
// what the program costs the machine; RSS counts shared pages once per process.
TreeMemory memory_of_tree(int root);

double median(std::vector<double> values);

// Ends the program and waits until its web processes are gone too, so that they
// neither paint nor use the processor or memory during the next run.
void stop_tree(std::unique_ptr<testing::ChildProcess> child);

// A connection to the benchmark's X server: reads the screen and moves the input
// focus the way a window manager would.
class Screen {
public:
    Screen(const std::string& name, int width, int height);
    ~Screen();
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    bool ok() const { return m_display != nullptr; }

    // Distinct colours on screen, counting stops at `enough`.
    std::size_t colours(std::size_t enough);

    // The mapped top-level window that the process named by pid set as its own
    // (_NET_WM_PID), or 0.
    Window window_of(int pid);

    // Gives the window the input focus; the toolkit then tells the page it has it.
    void focus(Window window);
    // Moves the input focus to a small window of the benchmark's own, as clicking
    // another application would: the program's window stays visible but loses focus.
    void focus_elsewhere();
    // Unmaps the window, as a window manager does when it minimises one.
    void hide(Window window);
    void show(Window window);

private:
    Display* m_display = nullptr;
    int m_width;
    int m_height;
    Window m_other = 0;
};

}  // namespace morvane::bench
