#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "support/cli_runner.h"
#include "support/faulty_proxy.h"
#include "support/sandbox.h"
#include "support/x_session.h"

namespace morvane::testing {
namespace {

using namespace std::chrono_literals;

const std::string kOrigin = "http://127.0.0.1:" + std::to_string(MORVANE_DEMO_PORT);
constexpr const char* kPassword = "storm \"demo\" \\ pass";

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

struct Colour {
    double red = 0, green = 0, blue = 0;
};

// Relative luminance and contrast ratio as the web's accessibility guidelines define them.
double luminance(const Colour& colour) {
    auto channel = [](double value) {
        value /= 255.0;
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.red) + 0.7152 * channel(colour.green) + 0.0722 * channel(colour.blue);
}

double contrast(const Colour& a, const Colour& b) {
    const double lighter = std::max(luminance(a), luminance(b));
    const double darker = std::min(luminance(a), luminance(b));
    return (lighter + 0.05) / (darker + 0.05);
}

// What a rectangle of a screenshot shows as text on a background: the background is its
// most common colour, the text the colour (of a few pixels at least, so that a stray
// pixel does not count) that stands out most from it.
struct TextOnBackground {
    Colour background;
    Colour text;
    std::string error;
};

TextOnBackground text_on_background(const std::filesystem::path& shot, const std::string& rectangle) {
    CliRun histogram = run_program(
        "/usr/bin/convert",
        {shot.string(), "-crop", rectangle, "+repage", "-alpha", "off", "-format", "%c", "histogram:info:-"});
    if (histogram.exit_code != 0) return {{}, {}, "convert failed: " + histogram.err};
    std::vector<std::pair<long, Colour>> colours;
    std::istringstream lines(histogram.out);
    for (std::string line; std::getline(lines, line);) {
        long count = 0;
        Colour colour;
        if (std::sscanf(line.c_str(), " %ld: ( %lf, %lf, %lf", &count, &colour.red, &colour.green,
                        &colour.blue) == 4)
            colours.emplace_back(count, colour);
    }
    if (colours.empty()) return {{}, {}, "no colours in " + histogram.out};
    TextOnBackground found;
    found.background = std::max_element(colours.begin(), colours.end(), [](const auto& a, const auto& b) {
                           return a.first < b.first;
                       })->second;
    found.text = found.background;
    for (const auto& [count, colour] : colours)
        if (count >= 3 && contrast(colour, found.background) > contrast(found.text, found.background))
            found.text = colour;
    return found;
}

// A player's first start against the demo website: the launcher brings the client
// and the cache, shows the news, and Play starts the client for the saved character.
class LauncherEndToEnd : public SandboxedHomeTest {
protected:
    void SetUp() override {
        SandboxedHomeTest::SetUp();
        site = sandbox() / "site";
        auto made = run_program(MORVANE_SOURCE_DIR "/tools/demo/make-demo-site",
                                {MORVANE_BINARY_DIR, site.string(), kOrigin});
        ASSERT_EQ(made.exit_code, 0) << made.err;
        write_text(
            roaming_dir() / "characters.json",
            "[{\"id\":\"c1\",\"username\":\"Aldric\",\"passwordHash\":\"storm \\\"demo\\\" \\\\ pass\","
            "\"quickLaunch\":false,\"createdAt\":\"2026-12-01T12:00:00.000Z\"}]");
        std::filesystem::create_directories(sandbox() / "runtime");
        std::filesystem::permissions(sandbox() / "runtime", std::filesystem::perms::owner_all);
    }

    std::string log() const { return read_text(local_dir() / "launcher.log"); }

    CliRun x_tool(const std::string& display, std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "DISPLAY=" + display);
        return run_program("/usr/bin/env", arguments);
    }

    std::filesystem::path site;
};

TEST_F(LauncherEndToEnd, FirstStartDownloadsEverythingAndPlayStartsTheClient) {
    VirtualDisplay display(1600, 900);
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    ChildProcess website(
        MORVANE_DEVSITE_PATH,
        {"--root", site.string(), "--port", std::to_string(MORVANE_DEMO_PORT), "--rate", "8192"},
        environment_without_display({}), sandbox() / "site.out", sandbox() / "site.err");
    ASSERT_TRUE(wait_until([&] { return contains(read_text(sandbox() / "site.out"), "Serving"); }, 30s))
        << "the demo website did not start: " << read_text(sandbox() / "site.err");

    ChildProcess launcher(
        MORVANE_DEMO_LAUNCHER_PATH, {},
        environment_without_display({"DISPLAY=" + display.name(), "HOME=" + home().string(),
                                     "XDG_RUNTIME_DIR=" + (sandbox() / "runtime").string()}),
        sandbox() / "launcher.out", sandbox() / "launcher.err");
    ASSERT_TRUE(wait_until([&] { return contains(log(), "=== Launcher Initialization Complete ==="); }, 400s))
        << log() << read_text(sandbox() / "launcher.err");

    EXPECT_EQ(read_text(local_dir() / "client.jar"), read_text(site / "download/standalone/demo-1"));
    EXPECT_TRUE(contains(read_text(local_dir() / "manifest.json"), "\"standalone\": \"demo-1\""));
    EXPECT_EQ(read_text(game_folder() / "cache_version.txt"), "demo-cache-1");
    EXPECT_TRUE(std::filesystem::exists(game_folder() / "maps/kelvaran.map"));
    EXPECT_FALSE(std::filesystem::exists(game_folder() / "cache.zip"));
    EXPECT_TRUE(contains(log(), "Cache updated to version demo-cache-1"));
    // The demo website is signed, and the demo launcher checked what it unpacked.
    EXPECT_TRUE(contains(read_text(local_dir() / "tuf/targets.json"), "\"download/morvane/cache.zip\""));
    EXPECT_TRUE(contains(log(), "Rendering 2 update cards"));

    auto found = x_tool(display.name(), {"xdotool", "search", "--onlyvisible", "--name", "Morvane Launcher"});
    ASSERT_EQ(found.exit_code, 0) << found.err;
    std::string window = found.out.substr(0, found.out.find('\n'));

    // The character selector (below the status line of the ready page) is drawn dark by
    // the page, with its text readable on it, as the toolkit's own light box was not.
    const auto ready_shot =
        std::filesystem::path(MORVANE_BINARY_DIR) / "test-results" / "launcher-e2e-ready.png";
    std::filesystem::create_directories(ready_shot.parent_path());
    std::this_thread::sleep_for(2s);  // the last status and the cards' images are painted
    ASSERT_EQ(x_tool(display.name(), {"import", "-window", window, ready_shot.string()}).exit_code, 0);
    auto selector = text_on_background(ready_shot, "208x30+985+234");
    ASSERT_TRUE(selector.error.empty()) << selector.error;
    EXPECT_LT(luminance(selector.background), 0.05) << "the selector's box is not dark; see " << ready_shot;
    EXPECT_GE(contrast(selector.text, selector.background), 4.5)
        << "the selector's text is hard to read; see " << ready_shot;

    // Play sits at the top of the right-hand panel of the 1280 x 720 window.
    auto client_log = local_dir() / "demo-client.log";
    ASSERT_TRUE(wait_until(
        [&] {
            x_tool(display.name(), {"xdotool", "mousemove", "--window", window, "1107", "121", "click", "1"});
            return std::filesystem::exists(client_log);
        },
        120s))
        << log();
    ASSERT_TRUE(wait_until([&] { return contains(read_text(client_log), "\"Aldric\""); }, 60s));
    EXPECT_TRUE(contains(read_text(client_log), "-username:Aldric"));
    for (const auto& file : {local_dir() / "launcher.log", client_log, roaming_dir() / "characters.json"})
        EXPECT_FALSE(contains(read_text(file), kPassword)) << file;

    x_tool(display.name(),
           {"import", "-window", "root", MORVANE_BINARY_DIR "/test-results/launcher-e2e.png"});
    ASSERT_TRUE(request_window_close(display.name(), std::stoul(window)));
    auto exit_code = launcher.wait_exit(60s);
    ASSERT_TRUE(exit_code.has_value()) << "the launcher did not end when its window closed";
    EXPECT_EQ(*exit_code, 0);
}

// How many pixels of a rectangle of a screenshot are near the colour (each channel
// within 40): a text drawn in that colour shows as a few dozen at least.
long pixels_near(const std::filesystem::path& shot, const std::string& rectangle, const Colour& wanted) {
    CliRun histogram = run_program(
        "/usr/bin/convert",
        {shot.string(), "-crop", rectangle, "+repage", "-alpha", "off", "-format", "%c", "histogram:info:-"});
    long near = 0;
    std::istringstream lines(histogram.out);
    for (std::string line; std::getline(lines, line);) {
        long count = 0;
        Colour colour;
        if (std::sscanf(line.c_str(), " %ld: ( %lf, %lf, %lf", &count, &colour.red, &colour.green,
                        &colour.blue) == 4 &&
            std::abs(colour.red - wanted.red) < 40 && std::abs(colour.green - wanted.green) < 40 &&
            std::abs(colour.blue - wanted.blue) < 40)
            near += count;
    }
    return near;
}

// The demo website behind a connection that stalls the cache part-way: the window shows
// the download waiting, Cancel stops it and keeps its bytes, and Check for Updates goes
// on from them.
TEST_F(LauncherEndToEnd, AStalledCacheIsCancelledInTheWindowAndResumedFromItsBytes) {
    VirtualDisplay display(1600, 900);
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    // Without the archive's index the cache comes as one archive, whose stream the proxy
    // stalls (an index makes it a few smaller requests of their own). The proxy marks the
    // archive's own request line, not the index's, which is asked for first.
    for (const auto& entry : std::filesystem::directory_iterator(site / "download/morvane"))
        if (entry.path().filename().string().ends_with("cache.zip.index.json"))
            std::filesystem::remove(entry.path());
    const int website_port = free_loopback_port();
    ChildProcess website(MORVANE_DEVSITE_PATH,
                         {"--root", site.string(), "--port", std::to_string(website_port), "--rate", "8192"},
                         environment_without_display({}), sandbox() / "site.out", sandbox() / "site.err");
    ASSERT_TRUE(wait_until([&] { return contains(read_text(sandbox() / "site.out"), "Serving"); }, 30s))
        << "the demo website did not start: " << read_text(sandbox() / "site.err");
    // The demo port may still be held for a moment by the website of the test before. The
    // demo website is signed, so the archive is fetched by a name that begins with its hash.
    std::unique_ptr<FaultyProxy> listening;
    ASSERT_TRUE(wait_until(
        [&] {
            try {
                listening = std::make_unique<FaultyProxy>(
                    website_port, "cache.zip HTTP/1.1",
                    std::vector<Fault>{Fault{.after = 1'000'000, .kind = Fault::Kind::Stall, .stall = 300s}},
                    MORVANE_DEMO_PORT);
                return true;
            } catch (const std::runtime_error&) {
                return false;
            }
        },
        60s))
        << "the demo port stayed taken";
    FaultyProxy& proxy = *listening;

    ChildProcess launcher(
        MORVANE_DEMO_LAUNCHER_PATH, {},
        environment_without_display({"DISPLAY=" + display.name(), "HOME=" + home().string(),
                                     "XDG_RUNTIME_DIR=" + (sandbox() / "runtime").string()}),
        sandbox() / "launcher.out", sandbox() / "launcher.err");
    ASSERT_TRUE(wait_until([&] { return proxy.stall_began().has_value(); }, 300s)) << log();
    auto found = x_tool(display.name(), {"xdotool", "search", "--onlyvisible", "--name", "Morvane Launcher"});
    ASSERT_EQ(found.exit_code, 0) << found.err;
    const std::string window = found.out.substr(0, found.out.find('\n'));

    // Past the waiting time the line under the bar names the trouble, in gold.
    std::this_thread::sleep_for(8s);
    const auto results = std::filesystem::path(MORVANE_BINARY_DIR) / "test-results";
    std::filesystem::create_directories(results);
    const auto waiting_shot = results / "launcher-download-waiting.png";
    ASSERT_EQ(x_tool(display.name(), {"import", "-window", window, waiting_shot.string()}).exit_code, 0);
    EXPECT_GE(pixels_near(waiting_shot, "254x34+981+271", Colour{212, 181, 106}), 20)
        << "no waiting text under the bar; see " << waiting_shot;

    // Cancel sits at the right of the details line.
    x_tool(display.name(), {"xdotool", "mousemove", "--window", window, "1207", "244", "click", "1"});
    ASSERT_TRUE(
        wait_until([&] { return std::filesystem::exists(game_folder() / ".cache.zip.kept.partial"); }, 40s))
        << "the cancelled download kept nothing; " << log();
    ASSERT_TRUE(wait_until([&] { return contains(log(), "=== Launcher Initialization Complete ==="); }, 60s));
    EXPECT_FALSE(std::filesystem::exists(game_folder() / "cache_version.txt"));
    std::this_thread::sleep_for(1s);
    x_tool(display.name(),
           {"import", "-window", window, (results / "launcher-download-cancelled.png").string()});

    // Check for Updates, at the foot of the panel, goes on from the kept bytes.
    x_tool(display.name(), {"xdotool", "mousemove", "--window", window, "1107", "642", "click", "1"});
    ASSERT_TRUE(
        wait_until([&] { return read_text(game_folder() / "cache_version.txt") == "demo-cache-1"; }, 120s))
        << log();
    EXPECT_TRUE(contains(read_text(sandbox() / "site.out"), "cache.zip -> 206"))
        << read_text(sandbox() / "site.out");
    EXPECT_FALSE(std::filesystem::exists(game_folder() / ".cache.zip.kept.partial"));

    // The same window at the smallest size it is made for, for people to look at.
    x_tool(display.name(), {"xdotool", "windowsize", window, "900", "560"});
    std::this_thread::sleep_for(2s);
    x_tool(display.name(), {"import", "-window", window, (results / "launcher-900x560.png").string()});
    ASSERT_TRUE(request_window_close(display.name(), std::stoul(window)));
    auto exit_code = launcher.wait_exit(60s);
    ASSERT_TRUE(exit_code.has_value()) << "the launcher did not end when its window closed";
}

}  // namespace
}  // namespace morvane::testing
