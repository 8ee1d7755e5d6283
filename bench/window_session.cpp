/*
 * Measures and steers a running program from outside. process_tree walks /proc afresh on each
 * call, and cpu_ticks, memory_of_tree and stop_tree start from that walk, so two samples may cover
 * different processes. Two cpu_ticks maps and the wall time between them go to cores_between.
 * Screen holds one X connection for its lifetime; its other methods hand the display to Xlib
 * unchecked, so ok() must be true before they are called.
 */
#include "window_session.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unordered_set>

namespace morvane::bench {
namespace {

namespace fs = std::filesystem;

// The fields of /proc/PID/stat after the command name, which is in parentheses and
// may hold blanks; empty when the process is gone.
std::vector<std::string> stat_fields(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) return {};
    // The last parenthesis ends the name even if the name holds one itself. Skipping it and the
    // blank puts field 3 of the line at index 0, so field n is at n - 3 and the parent's pid,
    // field 4, at index 1.
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::vector<std::string> fields;
    for (std::string field; rest >> field;) fields.push_back(field);
    return fields;
}

std::vector<int> children_of(int parent) {
    std::vector<int> result;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const auto fields = stat_fields(std::stoi(name));
        if (fields.size() > 1 && std::stoi(fields[1]) == parent) result.push_back(std::stoi(name));
    }
    return result;
}

// A "Key:   1234 kB" line's figure in MiB.
double kib_line_mib(const std::string& line) {
    return std::strtod(line.c_str() + line.find(':') + 1, nullptr) / 1024.0;
}

}  // namespace

std::vector<int> process_tree(int root) {
    std::vector<int> tree{root};
    // The list is also the work queue: children are appended while the index advances, so root 10
    // with child 11 and grandchild 12 gives 10, 11, 12. An iterator would be invalidated by
    // push_back. The root is in the result even if it has ended.
    for (std::size_t at = 0; at < tree.size(); ++at)
        for (int child : children_of(tree[at])) tree.push_back(child);
    return tree;
}

std::map<int, unsigned long long> cpu_ticks(int root) {
    std::map<int, unsigned long long> ticks;
    for (int pid : process_tree(root)) {
        // utime and stime are fields 14 and 15 of the whole line, 12 and 13 here.
        const auto fields = stat_fields(pid);
        if (fields.size() > 12) ticks[pid] = std::stoull(fields[11]) + std::stoull(fields[12]);
    }
    return ticks;
}

double cores_between(const std::map<int, unsigned long long>& before,
                     const std::map<int, unsigned long long>& after, std::chrono::duration<double> wall) {
    unsigned long long spent = 0;
    for (const auto& [pid, ticks] : after) {
        auto earlier = before.find(pid);
        // Capping the earlier count at the current one keeps the unsigned difference from wrapping
        // when a pid was reused: 500 ticks before and 20 now add 0.
        spent += ticks - (earlier == before.end() ? 0 : std::min(earlier->second, ticks));
    }
    // 150 ticks at 100 per second, over 3 seconds of wall time, are 0.5 cores.
    return static_cast<double>(spent) / static_cast<double>(sysconf(_SC_CLK_TCK)) / wall.count();
}

TreeMemory memory_of_tree(int root) {
    TreeMemory memory;
    std::ostringstream parts;
    for (int pid : process_tree(root)) {
        const std::string base = "/proc/" + std::to_string(pid);
        std::string name;
        double pss = 0, rss = 0;
        std::ifstream status(base + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("Name:")) name = line.substr(line.find_first_not_of(" \t", 5));
        std::ifstream rollup(base + "/smaps_rollup");
        for (std::string line; std::getline(rollup, line);) {
            // The colon matters: smaps_rollup also has lines such as Pss_Anon, which must not
            // overwrite the total. A process that has gone leaves both figures at 0.
            if (line.starts_with("Pss:")) pss = kib_line_mib(line);
            if (line.starts_with("Rss:")) rss = kib_line_mib(line);
        }
        memory.pss_mib += pss;
        memory.rss_mib += rss;
        char part[160];
        std::snprintf(part, sizeof part, "%s%s %.0f/%.0f", parts.tellp() > 0 ? ", " : "", name.c_str(), pss,
                      rss);
        parts << part;
    }
    memory.breakdown = parts.str();
    return memory;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void stop_tree(std::unique_ptr<testing::ChildProcess> child) {
    using namespace std::chrono_literals;
    // Taken before the signal: once a parent has exited, its children get another parent and a
    // walk from the root would no longer find them.
    const std::vector<int> tree = process_tree(child->pid());
    ::kill(child->pid(), SIGTERM);
    if (!child->wait_exit(10s)) child.reset();  // SIGKILL
    // One deadline serves the whole tree, so this wait takes about 15 seconds at most, and the
    // function then returns even if a member is still listed.
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    for (int member : tree) {
        while (fs::exists("/proc/" + std::to_string(member)) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
    }
}

Screen::Screen(const std::string& name, int width, int height)
    : m_display(XOpenDisplay(name.c_str())), m_width(width), m_height(height) {}

Screen::~Screen() {
    if (m_display != nullptr) XCloseDisplay(m_display);
}

// Sixteen rows spread over the screen, read one at a time: a painted page shows
// plenty of colours in any of them, and reading the whole screen every few
// milliseconds would take the processor from the program being timed.
std::size_t Screen::colours(std::size_t enough) {
    constexpr int kRows = 16;
    std::unordered_set<unsigned long> seen;
    for (int row = 0; row < kRows && seen.size() < enough; ++row) {
        // The middle of each of 16 equal bands: at height 800, row 0 reads y 25 and row 15 reads y
        // 775.
        const int y = (2 * row + 1) * m_height / (2 * kRows);
        XImage* image =
            XGetImage(m_display, DefaultRootWindow(m_display), 0, y, m_width, 1, AllPlanes, ZPixmap);
        if (image == nullptr) continue;
        for (int x = 0; x < m_width && seen.size() < enough; ++x) seen.insert(XGetPixel(image, x, 0));
        XDestroyImage(image);
    }
    return seen.size();
}

Window Screen::window_of(int pid) {
    const Atom wm_pid = XInternAtom(m_display, "_NET_WM_PID", False);
    Window root_return = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(m_display, DefaultRootWindow(m_display), &root_return, &parent, &children, &count))
        return 0;
    Window found = 0;
    // Only direct children of the root window are looked at, in stacking order from the bottom, so
    // the lowest viewable match wins.
    for (unsigned int i = 0; i < count && found == 0; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(m_display, children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(m_display, children[i], wm_pid, 0, 1, False, XA_CARDINAL, &type, &format,
                               &items, &after, &data) == Success &&
            data != nullptr) {
            // Xlib hands back 32-bit properties as an array of long, whatever the width of long,
            // hence the cast.
            if (items == 1 && static_cast<int>(*reinterpret_cast<unsigned long*>(data)) == pid)
                found = children[i];
            XFree(data);
        }
    }
    if (children != nullptr) XFree(children);
    return found;
}

void Screen::focus(Window window) {
    XRaiseWindow(m_display, window);
    XSetInputFocus(m_display, window, RevertToPointerRoot, CurrentTime);
    XSync(m_display, False);
}

void Screen::focus_elsewhere() {
    // The window is made on the first call and kept for later ones. The wait ends after 100 tries
    // of 10 ms, about a second, viewable or not.
    if (m_other == 0) {
        m_other = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 8, 8, 0, 0, 0);
        XMapWindow(m_display, m_other);
        XSync(m_display, False);
        // Focus can go only to a viewable window; the server maps it at once, but
        // wait for that rather than trust it.
        for (int tries = 0; tries < 100; ++tries) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(m_display, m_other, &attributes) && attributes.map_state == IsViewable)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    XSetInputFocus(m_display, m_other, RevertToPointerRoot, CurrentTime);
    XSync(m_display, False);
}

// If the window has the focus from focus(), the server reverts it to PointerRoot as asked there.
// show() only maps the window again, so a caller that needs the focus back must call focus()
// afterwards.
void Screen::hide(Window window) {
    XUnmapWindow(m_display, window);
    XSync(m_display, False);
}

void Screen::show(Window window) {
    XMapWindow(m_display, window);
    XSync(m_display, False);
}

}  // namespace morvane::bench
