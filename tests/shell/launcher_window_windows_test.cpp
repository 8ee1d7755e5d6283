// The real launchers' windows under Wine, driven through a stand-in for the WebView2
// runtime (no runtime can be had here). The stand-in shows what the window does with
// the runtime: what it asks of it, what it answers to the page's requests and messages,
// how it places itself. Rendering, input and the runtime's own behaviour need a real
// Windows machine.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/version.h"
#include "crypto/sha256.h"
#include "platform/wide_text.h"
#include "support/sandbox.h"
#include "support/stand_in_webview_record.h"
#include "support/test_server.h"
#include "support/zip_writer.h"

namespace morvane::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kBuild = utf8_path(MORVANE_BINARY_DIR);
constexpr const char* kPage = kPageOrigin;
constexpr const char* kWindowClass = "MorvaneLauncherWindow";

using Line = StandInWebViewRecord::Line;

// Sets a variable of this process, which the launcher inherits, for one scope.
class ScopedVariable {
public:
    // The name is kept as a pointer, not copied, so it must outlive this object; the callers pass
    // literals.
    ScopedVariable(const wchar_t* name, const std::wstring& value) : m_name(name) {
        SetEnvironmentVariableW(name, value.c_str());
    }
    // A null value deletes the variable, so a launcher started after the scope no longer inherits
    // it.
    ~ScopedVariable() { SetEnvironmentVariableW(m_name, nullptr); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const wchar_t* m_name;
};

// The scale Wine gives every program started after it is set.
class ScopedScale {
public:
    // The outcome is kept because a constructor has no return value. The test checks result()
    // before it trusts the scale.
    explicit ScopedScale(DWORD dpi)
        : m_result(RegSetKeyValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"LogPixels", REG_DWORD,
                                   &dpi, sizeof dpi)) {}
    ~ScopedScale() { RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"LogPixels"); }
    LSTATUS result() const { return m_result; }
    ScopedScale(const ScopedScale&) = delete;
    ScopedScale& operator=(const ScopedScale&) = delete;

private:
    LSTATUS m_result;
};

struct Ended {
    // Stays -1 when the process could not be started, which no test here expects.
    int exit_code = -1;
    std::string err;
};

// Runs a launcher with its output in a file, as a hung launcher must fail the test
// rather than hold the suite up, and a process the launcher starts (Wine's desktop is
// one) may keep a pipe's end open long after the launcher has ended.
Ended run_launcher(const fs::path& program, const fs::path& output) {
    // The handles must be inheritable, and CreateProcessW must be told to inherit, or the launcher
    // would start without usable standard streams.
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    // Sharing for reading and writing lets read_text open the file even while a process left
    // behind by the launcher still holds it. Output and errors go through this one handle and so
    // land in one file in the order they are written.
    HANDLE out = CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = out;
    // CreateProcessW may write into the command line, so it gets a buffer of its own rather than a
    // constant. The quotes keep a path with spaces in one piece.
    std::wstring line = L"\"" + program.wstring() + L"\"";
    PROCESS_INFORMATION started{};
    const bool made = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                     nullptr, &startup, &started);
    // The launcher has its own copies by now, and these are closed before the failure check so
    // that both outcomes release them.
    CloseHandle(out);
    CloseHandle(in);
    Ended ended;
    if (!made) {
        ended.err = "cannot start " + utf8_text(program.u8string());
        return ended;
    }
    CloseHandle(started.hThread);
    // TerminateProcess returns before the process is gone. The second wait lets it end, so that
    // the exit code read below is a final one.
    if (WaitForSingleObject(started.hProcess, 120000) == WAIT_TIMEOUT) {
        TerminateProcess(started.hProcess, 255);
        WaitForSingleObject(started.hProcess, 10000);
        ended.err = "(ended after 120 s) ";
    }
    DWORD code = 0;
    GetExitCodeProcess(started.hProcess, &code);
    CloseHandle(started.hProcess);
    ended.exit_code = static_cast<int>(code);
    // Appended, not assigned, so that the note about a timeout stays in front of what the launcher
    // had written.
    ended.err += read_text(output);
    return ended;
}

struct Played : StandInWebViewRecord {
    Ended run;
    fs::path folder;
};

const std::string kCloseText = R"({"kind":"window","id":99,"action":"close"})";
const std::string kClose = own_page_message(kCloseText);

class LauncherWindow : public SandboxedHomeTest {
protected:
    // Starts the launcher (by its file name in the build) with the stand-in runtime,
    // plays the steps and reads what the stand-in recorded.
    Played play(const std::string& launcher, const std::vector<std::string>& steps) {
        Played played;
        played.folder = sandbox() / ("stand-in-" + std::to_string(++m_plays));
        fs::create_directories(played.folder);
        std::string scenario;
        for (const std::string& step : steps) scenario += step + "\n";
        write_text(played.folder / "scenario.txt", scenario);
        ScopedVariable runtime(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER",
                               utf8_path(MORVANE_STAND_IN_WEBVIEW_FOLDER).make_preferred().wstring());
        ScopedVariable steps_file(L"MORVANE_STAND_IN_SCENARIO", (played.folder / "scenario.txt").wstring());
        ScopedVariable record(L"MORVANE_STAND_IN_RECORD", played.folder.wstring());
        played.run = run_launcher(kBuild / launcher, played.folder / "output.txt");
        played.record = read_stand_in_webview_record(read_text(played.folder / "record.txt")).record;
        return played;
    }

private:
    int m_plays = 0;
};

// The values expected at one scale. Rectangles are left, top, right, bottom. At 96 the window is
// 1280 x 720, so its left edge is (2560 - 1280) / 2 = 640 and its top (1440 - 720) / 2 = 360. At
// 144 everything grows by half: 1920 x 1080 starts at 320,180, and the margin goes from 4 to 6.
struct Placement {
    DWORD dpi;
    std::string rect;    // on the stand-in's screen of 2560 x 1440
    std::string bounds;  // the web view inside the resize margin
    std::string icon;
    std::string small_icon;
};

TEST_F(LauncherWindow, IsABorderlessWindowCentredAtEachScale) {
    const Placement placements[] = {
        {96, "640,360,1920,1080", "4,4,1276,716", "32x32", "16x16"},
        {144, "320,180,2240,1260", "6,6,1914,1074", "48x48", "24x24"},
    };
    for (const Placement& expected : placements) {
        SCOPED_TRACE(expected.dpi);
        // Set before the launch, since a running program would not see it, and removed at the end
        // of each round so that the next scale starts afresh.
        ScopedScale scale(expected.dpi);
        ASSERT_EQ(scale.result(), ERROR_SUCCESS);
        const Played played = play("morvane-launcher.exe", {"window", kClose});
        auto window = played.window();
        EXPECT_EQ(window["class"], kWindowClass);
        EXPECT_EQ(window["title"], "Morvane Launcher");
        EXPECT_EQ(window["dpi"], std::to_string(expected.dpi));
        EXPECT_EQ(window["rect"], expected.rect);
        // Without a frame the whole window is the page's.
        EXPECT_EQ(window["client"], "0,0," + std::to_string(1280 * expected.dpi / 96) + "," +
                                        std::to_string(720 * expected.dpi / 96));
        EXPECT_EQ(played.first("bounds"), (Line{"bounds", expected.bounds}));
        EXPECT_EQ(window["icon"], expected.icon);
        EXPECT_EQ(window["small-icon"], expected.small_icon);
        EXPECT_EQ(window["visible"], "1");
        // The style is recorded in hexadecimal. WS_CAPTION is two bits, and comparing with 0
        // demands that neither is set.
        const DWORD style = std::stoul(window["style"], nullptr, 16);
        EXPECT_EQ(style & WS_CAPTION, 0u) << window["style"];
        // Compared with the full mask, because a test for non-zero would pass with just one of the
        // four styles present.
        EXPECT_EQ(style & (WS_POPUP | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX),
                  static_cast<DWORD>(WS_POPUP | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
        // This style puts a window without a caption on the taskbar.
        EXPECT_NE(std::stoul(window["exstyle"], nullptr, 16) & WS_EX_APPWINDOW, 0u);
        EXPECT_EQ(played.run.exit_code, 0) << played.run.err;
    }
}

// Without a frame the window answers the system's hit test itself: a margin along each
// edge resizes, everything else is the page's; a maximised window has no margin.
TEST_F(LauncherWindow, ResizesFromItsEdgesAndMaximisesWithoutAFrame) {
    // Negative coordinates count back from the right or bottom edge, so in a window 1280 wide -1
    // is 1279 and -4 is 1276.
    struct Press {
        int x, y;
        LRESULT area;
    };
    // The margin is 4 wide at this scale. Positions 0 to 3 and -4 to -1 resize, while 4 and -5 are
    // the first ones that belong to the page. Where two margins meet, the corner wins over either
    // edge.
    const Press presses[] = {
        {1, 1, HTTOPLEFT},  {640, 0, HTTOP},       {-1, 1, HTTOPRIGHT}, {0, 360, HTLEFT},
        {-4, 360, HTRIGHT}, {2, -2, HTBOTTOMLEFT}, {640, -1, HTBOTTOM}, {-1, -1, HTBOTTOMRIGHT},
        {4, 360, HTCLIENT}, {640, 4, HTCLIENT},    {-5, -5, HTCLIENT},  {640, 360, HTCLIENT},
    };
    std::vector<std::string> steps;
    for (const Press& press : presses)
        steps.push_back("hit\t" + std::to_string(press.x) + "\t" + std::to_string(press.y));
    // The two corners are pressed again while maximised, where they must count as the page, and
    // the window is recorded once maximised and once restored.
    steps.insert(steps.end(),
                 {"maximize", "window", "hit\t0\t0", "hit\t-1\t-1", "restore", "window", kClose});
    const Played played = play("morvane-launcher.exe", steps);
    auto hits = played.all("hit");
    // Checked first, as the lines below index into hits: one for each press and two more from the
    // maximised window.
    ASSERT_EQ(hits.size(), std::size(presses) + 2) << played.run.err;
    for (size_t at = 0; at < std::size(presses); ++at)
        EXPECT_EQ(hits[at][3], std::to_string(presses[at].area)) << hits[at][1] << "," << hits[at][2];
    EXPECT_EQ(hits[std::size(presses)][3], std::to_string(HTCLIENT));
    EXPECT_EQ(hits[std::size(presses) + 1][3], std::to_string(HTCLIENT));
    // Maximised, the page fills the screen's work area, no more; restored, the window is
    // back where it was.
    auto maximised = played.window(0);
    EXPECT_EQ(maximised["work"], "0,0,2560,1440");
    const std::string client = maximised["client"];
    EXPECT_EQ(client, "0,0,2560,1440") << maximised["rect"];
    // The first bounds line comes from the window's creation and the second from maximising it,
    // which also removes the margin around the web view.
    EXPECT_EQ(played.all("bounds").at(1), (Line{"bounds", "0,0,2560,1440"}));
    EXPECT_EQ(played.window(1)["rect"], "640,360,1920,1080");
    EXPECT_EQ(played.run.exit_code, 0);
}

// The player's launcher keeps the browser's own tools and keys from the page, and what
// a browser offers that the page never uses (zoom by pinching, swiping back, script
// dialogs, host objects, saved passwords and form entries); the view is private, and
// paints the page's background until the page does. The demo launcher, a developer's,
// keeps the tools.
TEST_F(LauncherWindow, AsksTheRuntimeForWhatTheLauncherNeedsAndNoMore) {
    const Played played = play("morvane-launcher.exe", {"window", kClose});
    ASSERT_EQ(played.first("environment").size(), 5u) << played.run.err;
    EXPECT_EQ(played.first("environment").at(1), utf8_text((local_dir() / "WebView2").u8string()));
    EXPECT_EQ(played.first("environment").at(2), "no options");
    EXPECT_EQ(played.all("setting"), (std::vector<Line>{{"setting", "AreDevToolsEnabled", "0"},
                                                        {"setting", "IsStatusBarEnabled", "0"},
                                                        {"setting", "IsZoomControlEnabled", "0"},
                                                        {"setting", "AreDefaultScriptDialogsEnabled", "0"},
                                                        {"setting", "AreHostObjectsAllowed", "0"},
                                                        {"setting", "AreBrowserAcceleratorKeysEnabled", "0"},
                                                        {"setting", "IsPasswordAutosaveEnabled", "0"},
                                                        {"setting", "IsGeneralAutofillEnabled", "0"},
                                                        {"setting", "IsPinchZoomEnabled", "0"},
                                                        {"setting", "IsSwipeNavigationEnabled", "0"}}));
    EXPECT_EQ(played.all("controller-option"),
              (std::vector<Line>{{"controller-option", "IsInPrivateModeEnabled", "1"}}));
    EXPECT_EQ(played.all("background"), (std::vector<Line>{{"background", "255,7,6,9"}}));
    EXPECT_EQ(played.window()["background"], "7,6,9");
    EXPECT_EQ(played.all("filter"), (std::vector<Line>{{"filter", std::string(kPage) + "/*", "0"}}));
    const std::string script = played.first("script").at(1);
    EXPECT_TRUE(
        script.starts_with("if (location.origin === \"https://app.morvane.invalid\") \n(function () {"))
        << script.substr(0, 80);
    EXPECT_NE(script.find("window.chrome.webview"), std::string::npos);
    EXPECT_EQ(played.first("navigate"), (Line{"navigate", std::string(kPage) + "/index.html"}));
    EXPECT_EQ(played.all("unimplemented"), std::vector<Line>{});
    // Each of these carries a call above; a launcher that stops asking for one loses it
    // without a word, since a runtime too old for it would not have it either.
    const std::pair<const char*, const char*> newer[] = {
        {"ICoreWebView2Environment", "ICoreWebView2Environment10"},
        {"ICoreWebView2Controller", "ICoreWebView2Controller2"},
        {"ICoreWebView2", "ICoreWebView2_4"},
        {"ICoreWebView2", "ICoreWebView2_11"},
        {"ICoreWebView2Settings", "ICoreWebView2Settings3"},
        {"ICoreWebView2Settings", "ICoreWebView2Settings4"},
        {"ICoreWebView2Settings", "ICoreWebView2Settings5"},
        {"ICoreWebView2Settings", "ICoreWebView2Settings6"},
        {"ICoreWebView2NavigationStartingEventArgs", "ICoreWebView2NavigationStartingEventArgs3"},
    };
    const std::vector<Line> queries = played.all("query");
    for (const auto& [object, wanted] : newer)
        EXPECT_NE(std::find(queries.begin(), queries.end(), Line{"query", object, wanted, "yes"}),
                  queries.end())
            << wanted;

    const Played demo = play("morvane-launcher-demo.exe", {kClose});
    EXPECT_EQ(demo.first("setting"), (Line{"setting", "AreDevToolsEnabled", "1"}));
}

// The runtime's processes fail on their own now and then, the GPU's most of all. What
// the runtime brings back is only logged; a page that stops answering is waited on; a
// page whose process ended is shown afresh; an ended browser process is followed by a
// new environment, controller and view in the same window, which answers the page as
// before. Only failures that keep coming end the launcher.
TEST_F(LauncherWindow, SurvivesTheRuntimesOwnProcessFailures) {
    const std::string version = R"({"kind":"invoke","id":1,"name":"get_launcher_version","args":{}})";
    const Played played =
        play("morvane-launcher.exe",
             {"process-failed\t6", "process-failed\t4", "process-failed\t2", own_page_message(version),
              "wait-posts\t1", "process-failed\t1", "pause\t500", "process-failed\t0", "pause\t1500",
              own_page_message(version), "wait-posts\t2", kClose});
    EXPECT_EQ(played.run.exit_code, 0) << played.run.err;
    EXPECT_EQ(played.posts(),
              (std::vector<std::string>{R"({"id":1,"ok":"1.4.4"})", R"({"id":1,"ok":"1.4.4"})",
                                        R"({"id":99,"ok":null})"}));
    const Line page{"navigate", std::string(kPage) + "/index.html"};
    EXPECT_EQ(played.all("navigate"), (std::vector<Line>{page, page, page}));
    EXPECT_EQ(played.all("environment").size(), 2u);
    EXPECT_EQ(played.all("controller").size(), 2u);
    EXPECT_EQ(played.all("close-controller").size(), 1u);
    EXPECT_EQ(read_text(local_dir() / "launcher.log"),
              "Web view: the GPU process ended; the runtime brings it back\n"
              "Web view: the utility process ended; the runtime brings it back\n"
              "Web view: the page stopped responding; waiting for it\n"
              "Web view: the page's process ended; loading the page again\n"
              "Web view: the browser process ended; making the view again\n");

    const Played failing =
        play("morvane-launcher.exe", {"process-failed\t1", "pause\t200", "process-failed\t1", "pause\t200",
                                      "process-failed\t1", "pause\t200", "process-failed\t1", "pause\t5000"});
    EXPECT_EQ(failing.run.exit_code, 1);
    EXPECT_NE(failing.run.err.find(
                  "Morvane Launcher failed while running: the web view's process ended unexpectedly"),
              std::string::npos)
        << failing.run.err;
    EXPECT_EQ(failing.all("navigate").size(), 4u);
}

// The page shown afresh after its process ended is a new document: an answer the
// launcher owed the one before (here a check still waiting on a slow website) never
// reaches it, although the new page's calls start at the same id.
TEST_F(LauncherWindow, APageShownAfreshMeetsNoAnswerOfTheOneBefore) {
    TestServer website(Tls::Off, Connections::OnePerRequest, MORVANE_DEMO_PORT);
    Reply slow;
    slow.status = 404;
    slow.head_delay = std::chrono::milliseconds(2500);
    for (const char* path : {"/tuf/timestamp.json", "/tuf/2.root.json", "/api/updates/latest"})
        website.serve(path, slow);
    const Played played =
        play("morvane-launcher-demo.exe",
             {own_page_message(R"({"kind":"invoke","id":1,"name":"fetch_updates","args":{}})"), "pause\t300",
              "process-failed\t1", "pause\t300",
              own_page_message(R"({"kind":"invoke","id":1,"name":"get_launcher_version","args":{}})"),
              "wait-posts\t1", "pause\t5000", kClose});
    EXPECT_EQ(played.run.exit_code, 0) << played.run.err;
    EXPECT_FALSE(website.requests().empty()) << "the check never reached the website";
    EXPECT_EQ(played.posts(),
              (std::vector<std::string>{R"({"id":1,"ok":"1.4.4"})", R"({"id":99,"ok":null})"}));
}

// As in the Linux window, the page is loaded once: a reload or a step through its
// history (the default menu's Refresh, the browser's keys) is refused like a way off
// the page, and so is a frame that would show another site.
TEST_F(LauncherWindow, RefusesReloadsHistoryAndFramesOffThePage) {
    const std::string index = std::string(kPage) + "/index.html";
    const Played played = play("morvane-launcher.exe",
                               {"navigate\t" + index + "\treload", "navigate\t" + index + "\tback-forward",
                                "navigate\t" + index, "frame-navigate\thttps://elsewhere.example/",
                                "frame-navigate\t" + std::string(kPage) + "/frame.html", kClose});
    EXPECT_EQ(played.all("navigation"), (std::vector<Line>{{"navigation", index, "allowed"},
                                                           {"navigation", index, "cancelled"},
                                                           {"navigation", index, "cancelled"},
                                                           {"navigation", index, "allowed"}}));
    EXPECT_EQ(played.all("frame-navigation"),
              (std::vector<Line>{{"frame-navigation", "https://elsewhere.example/", "cancelled"},
                                 {"frame-navigation", std::string(kPage) + "/frame.html", "allowed"}}));
    EXPECT_EQ(played.run.exit_code, 0);
}

// The browser's own features stay out of the player's way: the right-click menu keeps
// editing alone (none at all where nothing is left), a download the view starts is
// cancelled before it writes, every permission is denied, and a new window's address
// outside the link allowlist is not handed to the system's browser.
TEST_F(LauncherWindow, OffersNoneOfTheBrowsersOwnFeatures) {
    struct Menu {
        const char* offered;
        Line seen;
    } menus[] = {
        {"back,forward,reload,-,saveAs,print,-,cut,copy,paste,selectAll,-,inspectElement",
         {"context-menu", "cut,copy,paste,selectAll", "shown"}},
        {"openLinkInNewWindow,saveLinkAs,copyLinkLocation,-,inspectElement",
         {"context-menu", "copyLinkLocation", "shown"}},
        {"back,forward,reload,-,saveAs,print,createQrCode,-,inspectElement",
         {"context-menu", "", "not shown"}},
        {"copy,-,-,selectAll,-", {"context-menu", "copy,-,selectAll", "shown"}},
    };
    std::vector<std::string> steps;
    std::vector<Line> expected_menus;
    for (const Menu& menu : menus) {
        steps.push_back(std::string("context-menu\t") + menu.offered);
        expected_menus.push_back(menu.seen);
    }
    const std::string page = std::string(kPage) + "/index.html";
    steps.insert(steps.end(), {"download\t" + std::string(kPage) + "/icon.png", "permission\t" + page + "\t3",
                               "permission\t" + page + "\t6", "permission\t" + page + "\t1",
                               "new-window\thttps://elsewhere.example/", "new-browser-version", kClose});
    const Played played = play("morvane-launcher.exe", steps);
    EXPECT_EQ(played.all("context-menu"), expected_menus);
    EXPECT_EQ(played.all("download"),
              (std::vector<Line>{{"download", std::string(kPage) + "/icon.png", "cancelled", "handled"}}));
    EXPECT_EQ(played.all("permission"), (std::vector<Line>{{"permission", page, "3", "deny"},
                                                           {"permission", page, "6", "deny"},
                                                           {"permission", page, "1", "deny"}}));
    EXPECT_EQ(read_text(local_dir() / "launcher.log"),
              "Web view: a new window for https://elsewhere.example/ was refused\n"
              "Web view: a newer WebView2 runtime is installed; the launcher uses it from its next start\n");
    EXPECT_EQ(played.run.exit_code, 0);
}

// Minimised, the view is hidden, so the page stops drawing; it shows again when the
// window comes back. A window the player comes back to gives the page the keys.
TEST_F(LauncherWindow, RestsWhileMinimisedAndGivesThePageTheKeysOnReturn) {
    const Played played = play("morvane-launcher.exe",
                               {"pause\t300", "minimize", "window", "restore", "window", "activate", kClose});
    EXPECT_EQ(played.window(0)["minimized"], "1");
    EXPECT_EQ(played.window(1)["minimized"], "0");
    EXPECT_EQ(played.all("visible"), (std::vector<Line>{{"visible", "0"}, {"visible", "1"}}));
    // The visible lines fall on either side of the first window record.
    const auto& lines = played.record;
    const auto at = [&](const Line& line) {
        return std::find(lines.begin(), lines.end(), line) - lines.begin();
    };
    const auto first_window =
        std::find_if(lines.begin(), lines.end(), [](const Line& line) { return line.at(0) == "window"; }) -
        lines.begin();
    EXPECT_LT(at({"visible", "0"}), first_window);
    EXPECT_GT(at({"visible", "1"}), first_window);
    const auto activated = at({"activate"});
    EXPECT_NE(std::find(lines.begin() + activated, lines.end(), Line{"focus", "0"}), lines.end());
    EXPECT_EQ(played.run.exit_code, 0);
}

// The types are written out here instead of taken from content_type_for, since a wrong type there
// would otherwise agree with itself.
std::string expected_type(const fs::path& file) {
    static const std::map<std::string, std::string> types = {
        {".html", "text/html"}, {".js", "text/javascript"}, {".css", "text/css"},  {".woff2", "font/woff2"},
        {".woff", "font/woff"}, {".png", "image/png"},      {".gif", "image/gif"}, {".svg", "image/svg+xml"},
    };
    auto found = types.find(file.extension().string());
    return found == types.end() ? "application/octet-stream" : found->second;
}

TEST_F(LauncherWindow, ServesEachPageFileWithItsTypeAndThePolicyOnDocuments) {
    const fs::path dist = utf8_path(MORVANE_PAGE_DIST);
    // Each file as it is, then the fallbacks: the root, a route of the page, a query.
    std::vector<std::pair<std::string, fs::path>> wanted;
    for (const auto& item : fs::recursive_directory_iterator(dist))
        if (item.is_regular_file())
            wanted.emplace_back("/" + utf8_text(item.path().lexically_relative(dist).generic_u8string()),
                                item.path());
    // An empty or half-built page folder would leave hardly anything to compare and let the test
    // pass, so it has to hold more than three files.
    ASSERT_GT(wanted.size(), 3u);
    wanted.emplace_back("/", dist / "index.html");
    // No file has this path, so the root document answers it. In the next address the query and
    // the fragment must not take part in the lookup.
    wanted.emplace_back("/characters/edit", dist / "index.html");
    wanted.emplace_back("/index.html?from=menu#top", dist / "index.html");
    std::vector<std::string> steps;
    for (const auto& [path, file] : wanted) steps.push_back("request\t" + std::string(kPage) + path);
    steps.push_back("request\thttps://elsewhere.example/index.html");
    steps.push_back(kClose);

    const Played played = play("morvane-launcher.exe", steps);
    auto responses = played.all("response");
    // The launcher's own opening of index.html is answered first and the foreign address last,
    // which makes two responses more than wanted holds. This is why the loop reads responses[at +
    // 1].
    ASSERT_EQ(responses.size(), wanted.size() + 2) << played.run.err;  // and the navigation's own
    for (size_t at = 0; at < wanted.size(); ++at) {
        const Line& response = responses[at + 1];
        const fs::path& file = wanted[at].second;
        SCOPED_TRACE(wanted[at].first);
        ASSERT_EQ(response.size(), 6u);
        EXPECT_EQ(response[2], "200");
        const std::string type = expected_type(file);
        const std::string headers = response[4];
        // The content type has to be the first header, so the text up to the first line break is
        // compared whole.
        EXPECT_EQ(headers.substr(0, headers.find("\r\n")), "Content-Type: " + type);
        // Both sides are yes or no, so this fails for a document without the policy as well as for
        // another file that carries it.
        EXPECT_EQ(headers.find("Content-Security-Policy: default-src 'self'") != std::string::npos,
                  type == "text/html");
        EXPECT_TRUE(read_text(played.folder / response[5]) == read_text(file));
    }
    EXPECT_EQ(responses.back(), (Line{"response", "https://elsewhere.example/index.html", "not filtered"}));
    EXPECT_EQ(played.run.exit_code, 0);
}

TEST_F(LauncherWindow, AnswersItsOwnPageOnlyAndKeepsItOnThePage) {
    const std::string version = R"({"kind":"invoke","id":1,"name":"get_launcher_version","args":{}})";
    const Played played =
        play("morvane-launcher.exe",
             {
                 page_message("https://elsewhere.example/index.html", version),
                 page_message("https://app.morvane.invalid.elsewhere.example/index.html", version),
                 page_message("https://app.morvane.invalid", version),
                 own_page_message(R"({"kind":"invoke","id":2,"name":"get_launcher_version","args":{}})"),
                 "wait-posts\t1",
                 "navigate\thttps://elsewhere.example/",
                 "navigate\thttps://app.morvane.invalid@elsewhere.example/",
                 "navigate\t" + std::string(kPage) + "/index.html",
                 "new-window\tftp://elsewhere.example/",
                 own_page_message(R"({"kind":"drag"})"),
                 own_page_message(R"({"kind":"window","id":3,"action":"minimize"})"),
                 "wait-posts\t2",
                 "window",
                 kClose,
             });
    EXPECT_EQ(played.posts(),
              (std::vector<std::string>{R"({"id":2,"ok":")" + std::string(kLauncherVersion) + R"("})",
                                        R"({"id":3,"ok":null})", R"({"id":99,"ok":null})"}));
    EXPECT_EQ(
        played.all("navigation"),
        (std::vector<Line>{{"navigation", std::string(kPage) + "/index.html", "allowed"},
                           {"navigation", "https://elsewhere.example/", "cancelled"},
                           {"navigation", "https://app.morvane.invalid@elsewhere.example/", "cancelled"},
                           {"navigation", std::string(kPage) + "/index.html", "allowed"}}));
    // No window but the launcher's. (An address the opener allows would go to the
    // system's browser, which a test must not start.)
    EXPECT_EQ(played.all("new-window"),
              (std::vector<Line>{{"new-window", "ftp://elsewhere.example/", "handled"}}));
    EXPECT_EQ(played.all("posted"),
              (std::vector<Line>{{"posted", "WM_NCLBUTTONDOWN", "HTCAPTION"}, {"posted", "WM_CLOSE"}}));
    EXPECT_EQ(played.window()["minimized"], "1");
    EXPECT_EQ(played.run.exit_code, 0);
}

// A download on the demo launcher's own website (on loopback): its progress reaches the
// page as events, then the answer. A demo launcher that trusts a demo website takes only
// what that website signed, so it is given one its Linux build wrote, and asks for the
// demo client as the page does, handing the client check's answer to the download.
TEST_F(LauncherWindow, PostsTheProgressOfADownloadBeforeItsAnswer) {
    TestServer website(Tls::Off, Connections::OnePerRequest, MORVANE_DEMO_PORT);
    const fs::path signed_site = utf8_path(MORVANE_DEMO_SITE);
    std::string jar;
    std::vector<std::string> steps;
    const std::string download = R"({"kind":"invoke","id":7,"name":"download_update","args":{"updateInfo":)";
    if (!signed_site.empty()) {
        website.serve_folder("/", signed_site);
        jar = read_text(signed_site / "download/standalone/demo-1");
        steps = {own_page_message(R"({"kind":"invoke","id":6,"name":"check_for_updates","args":{}})"),
                 own_page_message_after(6, download + "{answer}}}")};
    } else {
        jar = make_zip({{"client/Main.class", std::string(4096, 'x')}});
        website.serve_files({{"/client.jar", jar}});
        steps = {own_page_message(download +
                                  R"({"updateAvailable":true,"version":"2.0.0","file":{"os":"windows",)"
                                  R"("version":"2.0.0","url":")" +
                                  website.url("/client.jar") + R"(","size":)" + std::to_string(jar.size()) +
                                  R"(,"hash":")" + sha256_hex(jar) + R"("}}}})")};
    }
    steps.push_back(own_page_message_after(7, kCloseText));
    const Played played = play("morvane-launcher-demo.exe", steps);
    auto posts = played.posts();
    if (!signed_site.empty()) {
        ASSERT_FALSE(posts.empty()) << played.run.err;
        EXPECT_TRUE(posts.front().starts_with(R"({"id":6,"ok":{"updateAvailable":true,)")) << posts.front();
        posts.erase(posts.begin());
    }
    ASSERT_GE(posts.size(), 4u) << ::testing::PrintToString(played.posts()) << played.run.err;
    EXPECT_EQ(posts.front().substr(0, 37), R"({"event":"download-progress","payload)");
    EXPECT_EQ(posts[posts.size() - 2], R"({"id":7,"ok":null})");
    for (size_t at = 0; at + 2 < posts.size(); ++at)
        EXPECT_EQ(posts[at].substr(0, 29), R"({"event":"download-progress",)");
    EXPECT_TRUE(read_text(local_dir() / "client.jar") == jar);
}

// A page that asks for the client again while its download runs (as a page loaded
// afresh does, not knowing what its earlier self started) joins the running download:
// the client is fetched once, and both calls get its answer.
TEST_F(LauncherWindow, ASecondDownloadCallJoinsTheRunningOne) {
    TestServer website(Tls::Off, Connections::OnePerRequest, MORVANE_DEMO_PORT);
    const fs::path signed_site = utf8_path(MORVANE_DEMO_SITE);
    const std::string download = R"({"kind":"invoke","id":ID,"name":"download_update","args":{"updateInfo":)";
    const auto call = [&](const char* id, const std::string& info) {
        std::string text = download;
        text.replace(text.find("ID"), 2, id);
        return text + info + "}}";
    };
    Reply slow;
    slow.head_delay = std::chrono::milliseconds(1500);
    std::string jar_path;
    std::vector<std::string> steps;
    if (!signed_site.empty()) {
        // A signed website with consistent snapshots is fetched by the target's hash.
        slow.body = read_text(signed_site / "download/standalone/demo-1");
        jar_path = "/download/standalone/" + sha256_hex(slow.body) + ".demo-1";
        website.serve_folder("/", signed_site);
        steps = {own_page_message(R"({"kind":"invoke","id":6,"name":"check_for_updates","args":{}})"),
                 own_page_message_after(6, call("7", "{answer}")),
                 own_page_message_after(6, call("8", "{answer}"))};
    } else {
        jar_path = "/client.jar";
        slow.body = make_zip({{"client/Main.class", std::string(4096, 'x')}});
        const std::string info = R"({"updateAvailable":true,"version":"2.0.0","file":{"os":"windows",)"
                                 R"("version":"2.0.0","url":")" +
                                 website.url(jar_path) + R"(","size":)" + std::to_string(slow.body.size()) +
                                 R"(,"hash":")" + sha256_hex(slow.body) + R"("}})";
        steps = {own_page_message(call("7", info)), own_page_message(call("8", info))};
    }
    const std::string jar = slow.body;
    website.serve(jar_path, slow);
    steps.push_back(own_page_message_after(8, kCloseText));
    const Played played = play("morvane-launcher-demo.exe", steps);
    const std::vector<std::string> paths = website.paths();
    EXPECT_EQ(std::count(paths.begin(), paths.end(), jar_path), 1) << ::testing::PrintToString(paths);
    const std::vector<std::string> posts = played.posts();
    for (const char* answer : {R"({"id":7,"ok":null})", R"({"id":8,"ok":null})"})
        EXPECT_EQ(std::count(posts.begin(), posts.end(), std::string(answer)), 1)
            << answer << " " << ::testing::PrintToString(posts) << played.run.err;
    EXPECT_TRUE(read_text(local_dir() / "client.jar") == jar);
}

}  // namespace
}  // namespace morvane::testing
