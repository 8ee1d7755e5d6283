// The launcher's page in the real window: what WebKitGTK draws and does with the
// keyboard, the window's size and large text, and whether the window keeps turning
// while Quick Play starts its clients. The page is the player's, shown by the real
// shell with the launcher's commands (bridge_test_host launcher), which answers the
// test's probes into the page; keys and clicks come through the X server.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "support/cli_runner.h"
#include "support/sandbox.h"
#include "support/x_session.h"

// Last: Xlib's macros (None, Status, ...) would break the test framework's headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace morvane::testing {
namespace {

using namespace std::chrono_literals;

constexpr int kScreenWidth = 1600;
constexpr int kScreenHeight = 900;

struct Box {
    int left = 0, top = 0, width = 0, height = 0;
};

// The window's picture, read off the X server, 32 bits a pixel.
class WindowPicture {
public:
    WindowPicture(Display* display, unsigned long window) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, window, &attributes)) return;
        m_image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    }
    ~WindowPicture() {
        if (m_image != nullptr) XDestroyImage(m_image);
    }
    WindowPicture(const WindowPicture&) = delete;
    WindowPicture& operator=(const WindowPicture&) = delete;

    bool ok() const { return m_image != nullptr; }
    bool is_near(int x, int y, int red, int green, int blue, int tolerance) const {
        if (x < 0 || y < 0 || x >= m_image->width || y >= m_image->height) return false;
        const unsigned long pixel = XGetPixel(m_image, x, y);
        const int r = static_cast<int>((pixel >> 16) & 0xff), g = static_cast<int>((pixel >> 8) & 0xff),
                  b = static_cast<int>(pixel & 0xff);
        return std::abs(r - red) <= tolerance && std::abs(g - green) <= tolerance &&
               std::abs(b - blue) <= tolerance;
    }

private:
    XImage* m_image = nullptr;
};

// The share of the focus ring's places around the box (3 px out, along the middle of
// each side, where the ring's 2 px line lies) that show the ring's gold.
double ring_share(const WindowPicture& picture, const Box& box) {
    int seen = 0, gold = 0;
    const auto look = [&](int x, int y) {
        ++seen;
        if (picture.is_near(x, y, 0xc9, 0xa2, 0x4a, 24)) ++gold;
    };
    for (int x = box.left + box.width / 5; x < box.left + box.width * 4 / 5; ++x) {
        look(x, box.top - 3);
        look(x, box.top + box.height + 2);
    }
    for (int y = box.top + box.height / 5; y < box.top + box.height * 4 / 5; ++y) {
        look(box.left - 3, y);
        look(box.left + box.width + 2, y);
    }
    return seen == 0 ? 0 : static_cast<double>(gold) / seen;
}

class LauncherPageWindowTest : public SandboxedHomeTest {
protected:
    static void SetUpTestSuite() { s_display = new VirtualDisplay(kScreenWidth, kScreenHeight); }
    static void TearDownTestSuite() { delete s_display; }

    void SetUp() override {
        SandboxedHomeTest::SetUp();
        ASSERT_FALSE(display().empty()) << "Xvfb did not start";
        m_x = XOpenDisplay(display().c_str());
        ASSERT_NE(m_x, nullptr);
    }
    void TearDown() override {
        if (m_window != 0) request_window_close(display(), m_window);
        if (m_host) m_host->wait_exit(30s);
        if (m_x != nullptr) XCloseDisplay(m_x);
        SandboxedHomeTest::TearDown();
    }

    static const std::string& display() { return s_display->name(); }

    // Shows the page at this inner size, with the focus on its window, and waits until
    // its start-up has run.
    void show_page(int width, int height, const std::string& text_scale = "1") {
        const auto runtime = sandbox() / "runtime";
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        std::filesystem::create_directories(probes());
        m_host = std::make_unique<ChildProcess>(
            MORVANE_BRIDGE_HOST_PATH,
            std::vector<std::string>{"launcher", std::to_string(width), std::to_string(height),
                                     probes().string()},
            environment_without_display({"DISPLAY=" + display(), "XDG_RUNTIME_DIR=" + runtime.string(),
                                         "GDK_DPI_SCALE=" + text_scale}),
            sandbox() / "host.out", sandbox() / "host.err");
        ASSERT_TRUE(wait_until(
            [&] {
                CliRun found =
                    x_tool("xdotool", {"search", "--onlyvisible", "--name", "^Launcher Page Test$"});
                if (found.exit_code == 0) m_window = std::stoul(found.out.substr(0, found.out.find('\n')));
                return m_window != 0 || m_host->poll_exit();
            },
            60s));
        ASSERT_NE(m_window, 0u) << read_text(sandbox() / "host.err");
        // Xvfb has no window manager to give the new window the focus.
        XSetInputFocus(m_x, m_window, RevertToParent, CurrentTime);
        XSync(m_x, False);
        const auto log = local_dir() / "launcher.log";
        ASSERT_TRUE(wait_until(
            [&] {
                return read_text(log).find("Initialization Complete") != std::string::npos ||
                       m_host->poll_exit();
            },
            120s))
            << "the page did not finish its start-up: " << read_text(sandbox() / "host.err");
        // Out of the way of every control and of the rings.
        x_tool("xdotool", {"mousemove", "0", "0"});
    }

    std::filesystem::path probes() const { return sandbox() / "probes"; }

    // Runs the body (of an async function) in the page; answers its result and how
    // long the window's main loop stood still since the last answer.
    struct Answer {
        Json result;
        long long stall_ms = 0;
    };
    Answer probe(const std::string& body) {
        const int number = ++m_probes;
        write_text(probes() / (std::to_string(number) + ".js.part"), body);
        std::filesystem::rename(probes() / (std::to_string(number) + ".js.part"),
                                probes() / (std::to_string(number) + ".js"));
        const std::string marker = "{\"probe\":" + std::to_string(number) + ",";
        std::string line;
        const bool answered = wait_until(
            [&] {
                std::istringstream lines(read_text(sandbox() / "host.out"));
                for (std::string next; std::getline(lines, next);)
                    if (next.rfind(marker, 0) == 0) line = next;
                return !line.empty() || m_host->poll_exit();
            },
            60s);
        if (!answered || line.empty()) {
            ADD_FAILURE() << "probe " << number << " was not answered: " << read_text(sandbox() / "host.err");
            return {};
        }
        auto parsed = parse_json(line);
        if (!parsed.ok() || parsed->contains("error")) {
            ADD_FAILURE() << "probe " << number << " failed: " << line;
            return {};
        }
        return {(*parsed)["result"], (*parsed)["stall"].get<long long>()};
    }

    // The focused element's id and its box in window pixels.
    std::pair<std::string, Box> focused() {
        const Json answer = probe(R"JS(
            await new Promise((resolve) => setTimeout(resolve, 250));
            const active = document.activeElement;
            const box = active.getBoundingClientRect();
            return { id: active.id || active.className, box: [box.left, box.top, box.width, box.height]
                .map((value) => Math.round(value * devicePixelRatio)) };)JS")
                                .result;
        if (!answer.is_object()) return {"", {}};
        const Json& box = answer["box"];
        return {answer["id"].get<std::string>(),
                {box[0].get<int>(), box[1].get<int>(), box[2].get<int>(), box[3].get<int>()}};
    }

    Box box_of(const std::string& selector) {
        const Json box =
            probe("const box = document.querySelector(" + dump_compact(Json(selector)) +
                  ").getBoundingClientRect(); return [box.left, box.top, box.width, box.height];")
                .result;
        if (!box.is_array()) return {};
        return {box[0].get<int>(), box[1].get<int>(), box[2].get<int>(), box[3].get<int>()};
    }

    void click(const Box& box) {
        x_tool("xdotool",
               {"mousemove", "--window", std::to_string(m_window), std::to_string(box.left + box.width / 2),
                std::to_string(box.top + box.height / 2), "click", "1"});
        x_tool("xdotool", {"mousemove", "0", "0"});
    }

    // Through the X server to the focused window, as typed (events sent to a window are
    // marked as sent, and toolkits drop them).
    void key(const std::string& name) { x_tool("xdotool", {"key", name}); }

    double ring_around(const Box& box) {
        WindowPicture picture(m_x, m_window);
        return picture.ok() ? ring_share(picture, box) : 0;
    }

    // Keeps the window's picture for people to look at.
    void keep_picture(const std::string& name) {
        const auto folder = std::filesystem::path(MORVANE_BINARY_DIR) / "test-results";
        std::filesystem::create_directories(folder);
        x_tool("import", {"-window", std::to_string(m_window), (folder / (name + ".png")).string()});
    }

    static CliRun x_tool(const std::string& tool, std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"DISPLAY=" + display(), tool});
        return run_program("/usr/bin/env", arguments);
    }

    static VirtualDisplay* s_display;
    Display* m_x = nullptr;
    std::unique_ptr<ChildProcess> m_host;
    unsigned long m_window = 0;
    int m_probes = 0;
};

VirtualDisplay* LauncherPageWindowTest::s_display = nullptr;

// Adds a character through the dialog, as a player would, and closes the dialog.
std::string add_character(const std::string& name, bool quick) {
    return R"JS(
        const pause = () => new Promise((resolve) => setTimeout(resolve, 150));
        document.getElementById("characterManagement").click();
        await pause();
        document.getElementById("newUsername").value = )JS" +
           dump_compact(Json(name)) + R"JS(;
        document.getElementById("newPassword").value = "secret";
        document.getElementById("newQuickLaunch").checked = )JS" +
           std::string(quick ? "true" : "false") + R"JS(;
        document.getElementById("addCharacterBtn").click();
        await pause();
        document.getElementById("alertOkBtn").click();
        await pause();
        document.getElementById("closeCharacterModalBtn").click();
        await pause();
        return document.querySelectorAll("#characterTableBody .delete-btn").length;)JS";
}

// Puts every saved character on Quick Play (a new Quick Play character takes the
// place of the others, so they are ticked in the table), and answers how many are.
const char* const kTickAllForQuickPlay = R"JS(
    const pause = () => new Promise((resolve) => setTimeout(resolve, 150));
    document.getElementById("characterManagement").click();
    await pause();
    const boxes = () => document.querySelectorAll("#characterTableBody .quick-launch-checkbox");
    for (let index = 0; index < boxes().length; index += 1) {
        if (!boxes()[index].checked) boxes()[index].click();
        await pause();
    }
    document.getElementById("closeCharacterModalBtn").click();
    await pause();
    return Array.from(boxes()).filter((box) => box.checked).length;)JS";

// A dialog opened with the mouse, then worked with Tab: every stop that is not a text
// field (those show a gold edge of their own) gets the gold ring.
TEST_F(LauncherPageWindowTest, EveryKeyboardStopInADialogOpenedWithTheMouseShowsTheRing) {
    show_page(1280, 720);
    ASSERT_EQ(probe(add_character("Aldric", false)).result, Json(1));
    click(box_of("#characterManagement"));
    ASSERT_EQ(focused().first, "newUsername");
    const std::vector<std::string> stops = {
        "newPassword",         "newQuickLaunch",        "addCharacterBtn", "closeCharacterModalBtn",
        "closeCharacterModal", "quick-launch-checkbox", "delete-btn"};
    for (const std::string& expected : stops) {
        key("Tab");
        const auto [id, box] = focused();
        ASSERT_EQ(id, expected);
        if (id == "newPassword") continue;
        EXPECT_GE(ring_around(box), 0.7) << "no ring around " << id;
        if (id == "addCharacterBtn") keep_picture("focus-ring-add-character");
    }
}

// The window opens with the keyboard on Play, and Tab and Shift+Tab go round the page
// instead of leaving it for nowhere.
TEST_F(LauncherPageWindowTest, StartsOnPlayAndTabGoesRoundThePage) {
    show_page(1280, 720);
    ASSERT_TRUE(probe(R"JS(
        for (let waited = 0; waited < 20000 && document.getElementById("playButton").disabled; waited += 100)
            await new Promise((resolve) => setTimeout(resolve, 100));
        return !document.getElementById("playButton").disabled;)JS")
                    .result.get<bool>());
    const auto [first, play] = focused();
    EXPECT_EQ(first, "playButton");
    EXPECT_GE(ring_around(play), 0.7) << "the first focus shows no ring";

    probe(R"JS(document.getElementById("checkUpdatesButton").focus(); return true;)JS");
    key("Tab");
    EXPECT_EQ(focused().first, "settingsButton");
    key("shift+Tab");
    EXPECT_EQ(focused().first, "checkUpdatesButton");
}

struct SizeCase {
    const char* name;
    int width;
    int height;
    const char* text_scale;
    int page_width;  // what the page gets of the window, in CSS pixels
    int page_height;
};

class LauncherPageSizeTest : public LauncherPageWindowTest, public ::testing::WithParamInterface<SizeCase> {};

// Every control of the main view and of each dialog in view without scrolling, none
// over another, none cut. Large text is a zoom of the whole page in WebKitGTK.
TEST_P(LauncherPageSizeTest, EveryControlIsInView) {
    const SizeCase& size = GetParam();
    show_page(size.width, size.height, size.text_scale);
    ASSERT_EQ(probe(add_character("Aldric", false)).result, Json(1));
    ASSERT_EQ(probe(add_character("Bryn", false)).result, Json(2));
    ASSERT_EQ(probe(kTickAllForQuickPlay).result, Json(2));
    const std::string layout = read_text(MORVANE_LAYOUT_PROBE_PATH);
    const Json answer = probe("return await (" + layout + ")();").result;
    ASSERT_TRUE(answer.is_object());
    EXPECT_EQ(dump_compact(answer["viewport"]),
              dump_compact(Json::array({size.page_width, size.page_height})));
    for (const char* scene : {"main", "download", "failed", "characters", "alert", "general", "whatsNew"})
        EXPECT_EQ(dump_pretty(answer["scenes"][scene]), "[]") << scene;
    keep_picture(std::string("layout-") + size.name);
}

INSTANTIATE_TEST_SUITE_P(Sizes, LauncherPageSizeTest,
                         ::testing::Values(SizeCase{"900x560", 900, 560, "1", 900, 560},
                                           SizeCase{"1280x720_text150", 1280, 720, "1.5", 853, 480},
                                           SizeCase{"1280x720", 1280, 720, "1", 1280, 720}),
                         [](const auto& info) { return std::string(info.param.name); });

// Quick Play's clients start in order, half a second apart, while the window goes on
// turning; the button says it is launching until both have started.
TEST_F(LauncherPageWindowTest, QuickPlayKeepsTheWindowTurningWhileItStartsBothClients) {
    // Quick Play only asks that the client be there; the runtime that starts it ends
    // at once with a file that is no archive.
    write_text(local_dir() / "client.jar", "jar");
    show_page(1280, 720);
    ASSERT_EQ(probe(add_character("Aldric", false)).result, Json(1));
    ASSERT_EQ(probe(add_character("Bryn", false)).result, Json(2));
    ASSERT_EQ(probe(kTickAllForQuickPlay).result, Json(2));
    const auto answer = probe(R"JS(
        document.getElementById("quickPlayButton").click();
        await new Promise((resolve) => setTimeout(resolve, 50));
        const label = document.querySelector("#quickPlayButton .quick-play-text").textContent;
        const status = () => document.getElementById("status").textContent;
        for (let waited = 0; waited < 20000 && !status().startsWith("Launched") && !status().startsWith("Quick Play launch failed");
             waited += 20)
            await new Promise((resolve) => setTimeout(resolve, 20));
        return { label, status: status() };)JS");
    EXPECT_EQ(dump_compact(answer.result),
              R"({"label":"LAUNCHING...","status":"Launched 2 clients with Quick Play"})");
    // Held on the main loop, the pause alone would stand the window still for 500 ms.
    EXPECT_LT(answer.stall_ms, 400) << "the window stood still while Quick Play ran";
    const std::string log = read_text(local_dir() / "launcher.log");
    const auto first = log.find("Quick Play launching client 1 for user 'Aldric'");
    const auto second = log.find("Quick Play launching client 2 for user 'Bryn'");
    ASSERT_NE(first, std::string::npos) << log;
    ASSERT_NE(second, std::string::npos) << log;
    EXPECT_LT(first, second);
}

}  // namespace
}  // namespace morvane::testing
