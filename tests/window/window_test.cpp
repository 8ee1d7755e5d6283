#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "core/json.h"
#include "support/cli_runner.h"
#include "support/sandbox.h"
#include "support/test_server.h"
#include "support/x_session.h"

// Last: Xlib's macros (None, Status, ...) would break the test framework's headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace morvane::testing {
namespace {

using namespace std::chrono_literals;

constexpr int kScreenWidth = 1600;
constexpr int kScreenHeight = 900;
// A window that shows nothing has one or two colours; any rendered page has far more.
constexpr int kRenderedColours = 32;

class LauncherWindowTest : public SandboxedHomeTest {
protected:
    static void SetUpTestSuite() { s_display = new VirtualDisplay(kScreenWidth, kScreenHeight); }
    static void TearDownTestSuite() { delete s_display; }

    void SetUp() override {
        SandboxedHomeTest::SetUp();
        ASSERT_FALSE(display().empty()) << "Xvfb did not start";
    }

    static const std::string& display() { return s_display->name(); }

    // Starts the launcher in a desktop-like session: the sandbox's HOME and a runtime
    // folder of its own (without one, the toolkit falls back to a folder in HOME).
    std::unique_ptr<ChildProcess> start_launcher(std::vector<std::string> environment_extra,
                                                 const std::string& program = MORVANE_LAUNCHER_PATH,
                                                 const std::vector<std::string>& arguments = {}) {
        const auto runtime = sandbox() / "runtime";
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        environment_extra.push_back("XDG_RUNTIME_DIR=" + runtime.string());
        return std::make_unique<ChildProcess>(program, arguments,
                                              environment_without_display(environment_extra),
                                              sandbox() / "launcher.out", sandbox() / "launcher.err");
    }
    std::string launcher_output() const { return read_text(sandbox() / "launcher.out"); }
    std::string launcher_errors() const { return read_text(sandbox() / "launcher.err"); }

    // Runs an X client against the test's display.
    static CliRun x_tool(const std::string& tool, std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"DISPLAY=" + display(), tool});
        return run_program("/usr/bin/env", arguments);
    }

    static std::map<std::string, std::string> window_geometry(const std::string& window) {
        std::map<std::string, std::string> values;
        std::istringstream lines(x_tool("xdotool", {"getwindowgeometry", "--shell", window}).out);
        for (std::string line; std::getline(lines, line);)
            if (auto equals = line.find('='); equals != std::string::npos)
                values[line.substr(0, equals)] = line.substr(equals + 1);
        return values;
    }

    // Distinct colours of the whole screen; the screenshot is kept for people to look at.
    static int screen_colours() {
        const std::filesystem::path shot =
            std::filesystem::path(MORVANE_BINARY_DIR) / "test-results" / "launcher-window.png";
        std::filesystem::create_directories(shot.parent_path());
        if (x_tool("import", {"-window", "root", shot.string()}).exit_code != 0) return 0;
        CliRun counted = run_program("/usr/bin/identify", {"-format", "%k", shot.string()});
        return counted.exit_code == 0 ? std::stoi(counted.out) : 0;
    }

    static VirtualDisplay* s_display;
};

VirtualDisplay* LauncherWindowTest::s_display = nullptr;

TEST_F(LauncherWindowTest, ShowsThePageCentredWithoutFrameAndEndsWhenClosed) {
    auto launcher = start_launcher({"DISPLAY=" + display()});
    const auto log = local_dir() / "launcher.log";
    ASSERT_TRUE(wait_until([&] { return !read_text(log).empty() || launcher->poll_exit(); }, 120s))
        << "the page wrote no log line";
    ASSERT_FALSE(launcher->poll_exit()) << launcher_errors();

    CliRun found = x_tool("xdotool", {"search", "--onlyvisible", "--name", "^Morvane Launcher$"});
    ASSERT_EQ(found.exit_code, 0) << "no visible window titled Morvane Launcher";
    const std::string window = found.out.substr(0, found.out.find('\n'));
    auto geometry = window_geometry(window);
    EXPECT_EQ(geometry["WIDTH"], "1280");
    EXPECT_EQ(geometry["HEIGHT"], "720");
    EXPECT_EQ(geometry["X"], std::to_string((kScreenWidth - 1280) / 2));
    EXPECT_EQ(geometry["Y"], std::to_string((kScreenHeight - 720) / 2));

    // Motif hints: flags 0x2 (decorations given), then decorations 0 (none).
    CliRun hints = x_tool("xprop", {"-id", window, "_MOTIF_WM_HINTS"});
    EXPECT_NE(hints.out.find("= 0x2, 0x0, 0x0"), std::string::npos) << hints.out;
    // The smallest size the page is laid out for keeps every control in view.
    CliRun size_hints = x_tool("xprop", {"-id", window, "WM_NORMAL_HINTS"});
    EXPECT_NE(size_hints.out.find("program specified minimum size: 900 by 560"), std::string::npos)
        << size_hints.out;
    CliRun icon = x_tool("xprop", {"-id", window, "_NET_WM_ICON"});
    EXPECT_NE(icon.out.find("Icon (128 x 128)"), std::string::npos) << icon.out.substr(0, 200);

    int colours = 0;
    EXPECT_TRUE(wait_until([&] { return (colours = screen_colours()) >= kRenderedColours; }, 60s))
        << "the window looks blank: " << colours << " colours";

    ASSERT_TRUE(request_window_close(display(), std::stoul(window)));
    auto code = launcher->wait_exit(30s);
    ASSERT_TRUE(code.has_value()) << "the launcher kept running after its window closed";
    EXPECT_EQ(*code, 0);
    EXPECT_EQ(launcher_errors().find("failed while running"), std::string::npos) << launcher_errors();
}

TEST_F(LauncherWindowTest, WithoutADisplayEndsAtOnceWithTheFatalMessage) {
    auto launcher = start_launcher({});
    auto code = launcher->wait_exit(60s);
    ASSERT_TRUE(code.has_value()) << "the launcher kept running without a display";
    EXPECT_EQ(*code, 1);
    EXPECT_EQ(launcher_errors(), "Morvane Launcher failed while running: cannot open the display\n");
    EXPECT_TRUE(std::filesystem::is_empty(home())) << "files were created before any command";
}

// The real shell with a test page: every answer, rejection and event crosses the
// bridge as the page sees it, including texts that would break naive script building.
TEST_F(LauncherWindowTest, BridgeCarriesAnswersErrorsAndEventsIntact) {
    // The page closes the window while a task still runs; the process must end anyway.
    auto host = start_launcher({"DISPLAY=" + display()}, MORVANE_BRIDGE_HOST_PATH);
    auto code = host->wait_exit(120s);
    ASSERT_TRUE(code.has_value()) << "the test page did not close its window: " << launcher_output();
    EXPECT_EQ(*code, 0) << launcher_errors();
    auto results = parse_json(launcher_output());
    ASSERT_TRUE(results.ok()) << launcher_output() << launcher_errors();

    const std::string tricky = "quote\" back\\ line\n </script> \u2028 \u00e9 \U0001F600";
    Json echoed = Json::object();
    echoed["text"] = tricky;
    echoed["list"] = Json::parse("[1, 2.5, null, true]");
    Json parallel = Json::array();
    for (int i = 0; i < 20; ++i) parallel.push_back(i);
    Json expected = Json::object();
    expected["echo"] = echoed;
    expected["fail"] = tricky;
    expected["unknown"] = "command no_such_command not found";
    expected["missing"] = "invalid args `value` for command `echo`: command echo missing required key value";
    expected["parallel"] = parallel;
    expected["emitted"] = "emitted";
    expected["events"] = Json::parse(R"([{"event":"test-event","payload":{"n":1}}])");
    expected["minimize"] = nullptr;
    expected["survived"] = "survived";
    expected["afterwards"] = "still answering";
    EXPECT_EQ(dump_pretty(*results), dump_pretty(expected));
    // Tasks that threw on the main loop were noted, each on one line, and the
    // loop went on.
    EXPECT_EQ(read_text(local_dir() / "launcher.log"),
              "Main loop task failed: thrown on the main loop forged line\n"
              "Main loop task failed: unknown exception\n");
}

// A page that tries every way out of the launcher's page (a script, a link, a form,
// a new window, other schemes and hosts) stays where it is, and the other page is
// never even requested. A dropped link or file asks the same navigation question.
TEST_F(LauncherWindowTest, ViewNeverLeavesTheLaunchersPage) {
    TestServer website;
    website.serve_text("/elsewhere.html", "<!doctype html><p>elsewhere</p>", "text/html");
    auto host = start_launcher({"DISPLAY=" + display()}, MORVANE_BRIDGE_HOST_PATH,
                               {"confined", website.url("/elsewhere.html")});
    ASSERT_TRUE(wait_until([&] { return host->poll_exit() || !website.requests().empty(); }, 120s))
        << "the test page did not close its window: " << launcher_output();
    EXPECT_EQ(website.paths(), std::vector<std::string>{}) << "the view went to another page";
    auto code = host->wait_exit(30s);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0) << launcher_errors();
    auto results = parse_json(launcher_output());
    ASSERT_TRUE(results.ok()) << launcher_output() << launcher_errors();
    EXPECT_EQ(dump_pretty(*results), dump_pretty(Json::parse(R"({
        "script": "stayed", "replace": "stayed", "link": "stayed", "newWindowLink": "stayed",
        "form": "stayed", "file": "stayed", "data": "stayed", "otherHost": "stayed",
        "opened": [false, false], "ownFragment": true, "bridge": "object"})")));
}

// Lines of the host's output that parse as JSON, in order.
std::vector<Json> output_lines(const std::string& output) {
    std::vector<Json> lines;
    std::istringstream stream(output);
    for (std::string line; std::getline(stream, line);)
        if (auto parsed = parse_json(line); parsed.ok()) lines.push_back(*parsed);
    return lines;
}

// The view's own right-click menu keeps copying and pasting and loses the browser's
// items; what those items would do is refused anyway: the page does not load again,
// and a download the view is asked for is stopped as it starts, before its response
// is taken in, and writes nothing. (Its request may still reach the website: WebKit's
// network process sends it before the view hears of the download.)
TEST_F(LauncherWindowTest, ViewMenuOffersOnlyEditingAndRefusesReloadAndDownloads) {
    TestServer website;
    website.serve_text("/linked.zip", "linked file", "application/zip");
    auto host = start_launcher({"DISPLAY=" + display()}, MORVANE_BRIDGE_HOST_PATH,
                               {"menu", website.url("/linked.zip")});
    ASSERT_TRUE(wait_until(
        [&] { return launcher_output().find("\"ready\"") != std::string::npos || host->poll_exit(); }, 120s))
        << "the menu page did not get ready: " << launcher_output() << launcher_errors();
    CliRun found = x_tool("xdotool", {"search", "--onlyvisible", "--name", "^Bridge Test$"});
    ASSERT_EQ(found.exit_code, 0) << "no visible test window";
    const std::string window = found.out.substr(0, found.out.find('\n'));
    // The link, the button, the text field, the plain ground.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{60, 40}, {60, 120}, {60, 195}, {450, 300}}) {
        x_tool("xdotool",
               {"mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "3"});
        std::this_thread::sleep_for(1500ms);
    }
    ASSERT_TRUE(request_window_close(display(), std::stoul(window)));
    ASSERT_TRUE(host->wait_exit(30s).has_value());

    std::vector<Json> menus;
    std::vector<std::string> downloads;
    for (const Json& line : output_lines(launcher_output())) {
        if (line.contains("menu"))
            menus.push_back(line["menu"]);
        else if (line.contains("download"))
            downloads.push_back(dump_compact(line["download"]));
        else
            EXPECT_EQ(dump_compact(line), R"({"reloaded":false,"ready":true})");
    }
    EXPECT_EQ(downloads, std::vector<std::string>{R"({"response":false,"received":0})"}) << launcher_output();
    ASSERT_EQ(menus.size(), 2u) << launcher_output();
    EXPECT_EQ(dump_compact(menus[0]), R"(["copy-link"])");
    const std::string field = dump_compact(menus[1]);
    EXPECT_NE(field.find("\"paste\""), std::string::npos) << field;
    EXPECT_NE(field.find("\"copy\""), std::string::npos) << field;
    for (const char* gone :
         {"other", "reload", "back", "forward", "stop", "open-link", "download-link", "inspect"})
        EXPECT_EQ(field.find(std::string("\"") + gone + "\""), std::string::npos) << field;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home()))
        EXPECT_EQ(entry.path().filename().string().find("morvane-download-probe"), std::string::npos)
            << entry.path();
}

// The bridge script goes only into the launcher's own page, and the message channel,
// which every page in a view can see, carries nothing to the commands from another.
// Shown in a bare view with the shell's bridge, since the launcher's window never
// shows another page.
TEST_F(LauncherWindowTest, AnotherPageGetsNoBridgeAndReachesNoCommand) {
    TestServer website;
    website.serve_text("/elsewhere.html", "<!doctype html><p>elsewhere</p>", "text/html");
    auto host = start_launcher({"DISPLAY=" + display()}, MORVANE_BRIDGE_HOST_PATH,
                               {"foreign", website.url("/elsewhere.html")});
    auto code = host->wait_exit(120s);
    ASSERT_TRUE(code.has_value()) << "the foreign page was never probed: " << launcher_errors();
    EXPECT_EQ(*code, 0) << launcher_errors();
    auto results = parse_json(launcher_output());
    ASSERT_TRUE(results.ok()) << launcher_output() << launcher_errors();
    Json expected = Json::object();
    expected["page"] = Json::object();
    expected["page"]["bridge"] = "undefined";
    expected["page"]["address"] = website.url("/elsewhere.html");
    expected["recorded"] = 0;
    EXPECT_EQ(dump_pretty(*results), dump_pretty(expected));
}

// The processes below `pid` (its children, theirs, ...) whose command name starts with
// `name`, read from /proc.
std::vector<int> descendants_named(int pid, const std::string& name) {
    std::map<int, int> parents;
    std::map<int, std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string number = entry.path().filename().string();
        if (number.find_first_not_of("0123456789") != std::string::npos) continue;
        // "PID (COMM) STATE PPID ...": the name may hold blanks, so read after its ')'.
        const std::string stat = read_text(entry.path() / "stat");
        const auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string state;
        int parent = 0;
        rest >> state >> parent;
        parents[std::stoi(number)] = parent;
        names[std::stoi(number)] = stat.substr(open + 1, close - open - 1);
    }
    std::vector<int> found;
    for (const auto& [child, parent] : parents) {
        for (int up = parent; up > 1; up = parents.count(up) ? parents[up] : 0) {
            if (up != pid) continue;
            if (names[child].starts_with(name)) found.push_back(child);
            break;
        }
    }
    return found;
}

// The web process dies under a page that still has a call and a download running. The
// window stays and shows the page again; the new page asks for the same download and
// joins the running one (one run, its answer and event reach the new page), and the
// earlier page's late answer, whose id the new page uses again, is dropped.
TEST_F(LauncherWindowTest, PageComesBackAfterItsProcessEndsAndMeetsNothingOfTheOldOne) {
    auto host = start_launcher({"DISPLAY=" + display()}, MORVANE_BRIDGE_HOST_PATH, {"crash"});
    ASSERT_TRUE(wait_until(
        [&] { return launcher_output().find("{\"load\":1}") != std::string::npos || host->poll_exit(); },
        120s))
        << "the page did not start: " << launcher_output() << launcher_errors();
    const std::vector<int> web = descendants_named(host->pid(), "WebKitWebProces");
    ASSERT_EQ(web.size(), 1u) << "no web process of the window found";
    ASSERT_EQ(kill(web.front(), SIGKILL), 0);

    auto code = host->wait_exit(120s);
    ASSERT_TRUE(code.has_value()) << "the page did not come back: " << launcher_output() << launcher_errors();
    EXPECT_EQ(*code, 0) << launcher_errors();
    const std::vector<Json> lines = output_lines(launcher_output());
    ASSERT_EQ(lines.size(), 2u) << launcher_output();
    EXPECT_EQ(dump_compact(lines[0]), R"({"load":1})");
    EXPECT_EQ(dump_compact(lines[1]), R"({"load":2,"download":"downloaded by run 1","events":[{"run":1}]})");
    EXPECT_EQ(read_text(local_dir() / "launcher.log"),
              "Web view: the web view's process ended unexpectedly; loading the page again\n");
}

// What the launcher's window shows, read off the X server: a connection of the test's
// own that can also take the input focus away, as clicking another application does.
// Xvfb has no window manager, so the focus is set directly.
class ScreenReader {
public:
    explicit ScreenReader(const std::string& display) : m_display(XOpenDisplay(display.c_str())) {}
    ~ScreenReader() {
        if (m_display != nullptr) XCloseDisplay(m_display);
    }
    bool ok() const { return m_display != nullptr; }

    std::string pixels(unsigned long window) {
        XWindowAttributes attributes;
        // A window not shown yet has no picture to read (and asking is an X error).
        if (!XGetWindowAttributes(m_display, window, &attributes) || attributes.map_state != IsViewable)
            return "";
        XImage* image =
            XGetImage(m_display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
        if (image == nullptr) return "";
        std::string data(image->data, static_cast<std::size_t>(image->bytes_per_line) * image->height);
        XDestroyImage(image);
        return data;
    }

    void focus(unsigned long window) {
        XSetInputFocus(m_display, window, RevertToParent, CurrentTime);
        XSync(m_display, False);
    }

    void focus_elsewhere() {
        if (m_other == 0) {
            m_other = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 8, 8, 0, 0, 0);
            XMapWindow(m_display, m_other);
            XSync(m_display, False);
            wait_until(
                [&] {
                    XWindowAttributes attributes;
                    return XGetWindowAttributes(m_display, m_other, &attributes) &&
                           attributes.map_state == IsViewable;
                },
                10s);
        }
        focus(m_other);
    }

private:
    Display* m_display;
    Window m_other = 0;
};

// Whether the window's picture changes within a second and a half.
bool moves(ScreenReader& screen, unsigned long window) {
    const std::string before = screen.pixels(window);
    std::this_thread::sleep_for(1500ms);
    return screen.pixels(window) != before;
}

// Whether every pixel of a picture (32 bits each) has one colour; answers it as
// "r,g,b", or "" for a picture with more.
std::string single_colour(const std::string& pixels) {
    if (pixels.size() < 4) return "";
    for (std::size_t at = 4; at + 4 <= pixels.size(); at += 4)
        if (pixels.compare(at, 3, pixels, 0, 3) != 0) return "";
    const auto channel = [&](int index) { return std::to_string(static_cast<unsigned char>(pixels[index])); };
    return channel(2) + "," + channel(1) + "," + channel(0);
}

// From the moment the window shows until the page's first paint, it is the page's
// own dark background, never the toolkit's grey or the view's white.
TEST_F(LauncherWindowTest, ShowsThePageBackgroundBeforeThePagePaints) {
    auto launcher = start_launcher({"DISPLAY=" + display()});
    ScreenReader screen(display());
    ASSERT_TRUE(screen.ok());
    unsigned long window = 0;
    ASSERT_TRUE(wait_until(
        [&] {
            CliRun found = x_tool("xdotool", {"search", "--onlyvisible", "--name", "^Morvane Launcher$"});
            if (found.exit_code == 0) window = std::stoul(found.out.substr(0, found.out.find('\n')));
            return window != 0 || launcher->poll_exit();
        },
        60s));
    ASSERT_NE(window, 0u) << launcher_errors();
    // Read as often as the server answers: the blank moment lasts well under a second.
    std::set<std::string> blank_colours;
    bool painted = false;
    for (auto deadline = std::chrono::steady_clock::now() + 120s;
         !painted && std::chrono::steady_clock::now() < deadline;) {
        const std::string pixels = screen.pixels(window);
        const std::string colour = single_colour(pixels);
        if (!pixels.empty() && colour.empty())
            painted = true;
        else if (!colour.empty())
            blank_colours.insert(colour);
        else
            std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(painted) << "the page never painted";
    for (const std::string& colour : blank_colours) EXPECT_EQ(colour, "7,6,9");
    ASSERT_TRUE(request_window_close(display(), window));
    ASSERT_TRUE(launcher->wait_exit(30s).has_value());
}

// The page's decorative motion (the storm, the embers) goes on while the window has
// the focus, comes to rest a few seconds after the player moves to another window,
// and starts again when the player comes back: the real toolkit and engine carry the
// focus to the page.
TEST_F(LauncherWindowTest, DecorativeMotionRestsWhileTheWindowHasNoFocus) {
    auto launcher = start_launcher({"DISPLAY=" + display()});
    const auto log = local_dir() / "launcher.log";
    ASSERT_TRUE(wait_until(
        [&] {
            return read_text(log).find("Initialization Complete") != std::string::npos ||
                   launcher->poll_exit();
        },
        120s))
        << "the page did not finish its start-up: " << launcher_errors();
    CliRun found = x_tool("xdotool", {"search", "--onlyvisible", "--name", "^Morvane Launcher$"});
    ASSERT_EQ(found.exit_code, 0) << "no visible window titled Morvane Launcher";
    const unsigned long window = std::stoul(found.out.substr(0, found.out.find('\n')));
    ScreenReader screen(display());
    ASSERT_TRUE(screen.ok());

    screen.focus(window);
    EXPECT_TRUE(wait_until([&] { return moves(screen, window); }, 20s)) << "nothing moves with the focus on";
    screen.focus_elsewhere();
    EXPECT_TRUE(wait_until([&] { return !moves(screen, window); }, 20s))
        << "the motion went on without the focus";
    EXPECT_FALSE(moves(screen, window)) << "the motion came back without the focus";
    screen.focus(window);
    EXPECT_TRUE(wait_until([&] { return moves(screen, window); }, 20s)) << "the motion did not come back";

    ASSERT_TRUE(request_window_close(display(), window));
    ASSERT_TRUE(launcher->wait_exit(30s).has_value());
}

}  // namespace
}  // namespace morvane::testing
