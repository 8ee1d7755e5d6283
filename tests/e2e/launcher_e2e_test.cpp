#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "support/cli_runner.h"
#include "support/sandbox.h"
#include "x_session.h"

namespace morvane::testing {
namespace {

using namespace std::chrono_literals;

const std::string kOrigin = "http://127.0.0.1:" + std::to_string(MORVANE_DEMO_PORT);
constexpr const char* kPassword = "storm \"demo\" \\ pass";

bool wait_until(const std::function<bool()>& done, std::chrono::seconds budget) {
    const auto deadline = std::chrono::steady_clock::now() + budget;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(250ms);
    }
    return true;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A player's first start against the demo website: the launcher brings the client
// and the cache, shows the news, and Play starts the client for the saved character.
class LauncherEndToEnd : public SandboxedTest {
protected:
    void SetUp() override {
        SandboxedTest::SetUp();
        site = sandbox() / "site";
        auto made = run_program(MORVANE_SOURCE_DIR "/tools/demo/make-demo-site",
                                {MORVANE_BINARY_DIR, site.string(), kOrigin});
        ASSERT_EQ(made.exit_code, 0) << made.err;
        write_text(roaming_dir() / "characters.json",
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
    ChildProcess website(MORVANE_DEVSITE_PATH,
                         {"--root", site.string(), "--port", std::to_string(MORVANE_DEMO_PORT), "--rate", "8192"},
                         environment_without_display({}), sandbox() / "site.out", sandbox() / "site.err");
    ASSERT_TRUE(wait_until([&] { return contains(read_text(sandbox() / "site.out"), "Serving"); }, 30s))
        << "the demo website did not start: " << read_text(sandbox() / "site.err");

    ChildProcess launcher(MORVANE_DEMO_LAUNCHER_PATH, {},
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
    EXPECT_TRUE(contains(log(), "Rendering 2 update cards"));

    // Play sits at the top of the right-hand panel of the 1280 x 720 window.
    auto found = x_tool(display.name(), {"xdotool", "search", "--onlyvisible", "--name", "Morvane Launcher"});
    ASSERT_EQ(found.exit_code, 0) << found.err;
    std::string window = found.out.substr(0, found.out.find('\n'));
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

    x_tool(display.name(), {"import", "-window", "root", MORVANE_BINARY_DIR "/test-results/launcher-e2e.png"});
    ASSERT_TRUE(request_window_close(display.name(), std::stoul(window)));
    auto exit_code = launcher.wait_exit(60s);
    ASSERT_TRUE(exit_code.has_value()) << "the launcher did not end when its window closed";
    EXPECT_EQ(*exit_code, 0);
}

}  // namespace
}  // namespace morvane::testing
