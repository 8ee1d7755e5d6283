#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/json.h"
#include "crypto/sha256.h"
#include "installed_launcher.h"
#include "support/cli_runner.h"
#include "support/sandbox.h"
#include "support/stand_in_webview_record.h"
#include "support/test_server.h"
#include "support/x_session.h"

// The Windows demo launcher updating itself from the demo website under Wine, as a
// player's launcher does from the real one: the real program with its window and page
// bridge, driven through the stand-in WebView2 runtime (tests/shell/stand_in_webview/),
// whose scenario makes the page's two calls; the website is the one make-demo-site
// writes, with the later release's signed package, served on loopback at the demo
// launcher's own port.
namespace morvane::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kWindowsBuild = MORVANE_WINDOWS_PACKAGE_BUILD;

// A setting the Windows build was configured with, as its CMake cache holds it.
std::string windows_build_setting(const std::string& name) {
    std::istringstream lines(read_text(kWindowsBuild / "CMakeCache.txt"));
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with(name + ":")) return line.substr(line.find('=') + 1);
    return {};
}

// Sets a variable of this process, which the Wine programs started after it inherit,
// until the scope ends.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : m_name(name) {
        if (const char* old = ::getenv(name)) m_old = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

struct LauncherRun {
    CliRun ended;
    StandInWebViewRecord record;

    // The launcher's answer to the page's call, or nothing.
    std::optional<std::string> answer(int id) const {
        for (const std::string& post : record.posts())
            if (post.starts_with("{\"id\":" + std::to_string(id) + ",")) return post;
        return std::nullopt;
    }
};

// The machine starts out not trusting the packages' authority, as a player's Windows
// does not trust the throw-away one.
class DemoLauncherUpdate : public InstallerTest {
protected:
    DemoLauncherUpdate() : InstallerTest(PackageAuthority::Unknown) {}

    void SetUp() override {
        if (auto missing = missing_packages(); !missing.empty()) GTEST_SKIP() << missing;
        // The launcher's window needs a screen, and Wine's desktop keeps that of the
        // prefix's first program: the screen is there before the machine starts.
        m_screen.emplace(1600, 900);
        ASSERT_FALSE(m_screen->name().empty()) << "Xvfb did not start";
        m_display.emplace("DISPLAY", m_screen->name());
        InstallerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;

        const fs::path root = windows_build_setting("MORVANE_DEMO_TUF_ROOT");
        std::error_code ignored;
        ASSERT_TRUE(fs::equivalent(
            root, fs::path(MORVANE_BINARY_DIR) / "demo-publisher/repository/tuf/1.root.json", ignored))
            << kWindowsBuild << "'s demo launcher does not trust this build's demo website (it trusts '"
            << root.string() << "'): configure it with -DMORVANE_DEMO_TUF_ROOT=" << MORVANE_BINARY_DIR
            << "/demo-publisher/repository/tuf/1.root.json";
        m_port = std::stoi(windows_build_setting("MORVANE_DEMO_PORT"));
        auto made =
            run_program(MORVANE_SOURCE_DIR "/tools/demo/make-demo-site",
                        {MORVANE_BINARY_DIR, site().string(), origin(), "--windows-installer",
                         upgrade_package().file.string(), "--windows-version", upgrade_package().version});
        ASSERT_EQ(made.exit_code, 0) << made.err;
        m_website.emplace(Tls::Off, Connections::OnePerRequest, m_port);
        m_website->serve_folder("/", site());
    }

    // The machine goes before its screen.
    void TearDown() override {
        m_website.reset();
        InstallerTest::TearDown();
        m_display.reset();
        m_screen.reset();
    }

    fs::path site() const { return sandbox() / "site"; }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    fs::path local_folder() const { return machine().profile() / "AppData/Local/MorvaneLauncher"; }
    fs::path marker() const { return machine().profile() / ".morvanev2/launcher_applied_version.txt"; }

    // What the page does at start-up when a launcher update is published: asks whether
    // there is one and hands the answer to the download; closes the window if the
    // launcher answers that instead of ending.
    LauncherRun start_launcher(const std::string& name) const {
        const fs::path folder = sandbox() / name;
        fs::create_directories(folder);
        write_text(
            folder / "scenario.txt",
            own_page_message(R"({"kind":"invoke","id":1,"name":"check_launcher_updates","args":{}})") + "\n" +
                own_page_message_after(1, R"({"kind":"invoke","id":2,"name":"download_launcher_update",)"
                                          R"("args":{"updateInfo":{answer}}})") +
                "\n" + own_page_message_after(2, R"({"kind":"window","id":99,"action":"close"})") + "\n");
        LauncherRun run;
        run.ended = machine().run(
            {(kWindowsBuild / "morvane-launcher-demo.exe").string()},
            {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER=" + windows_path(kWindowsBuild / "stand-in-webview"),
             "MORVANE_STAND_IN_SCENARIO=" + windows_path(folder / "scenario.txt"),
             "MORVANE_STAND_IN_RECORD=" + windows_path(folder)},
            180s);
        run.record = read_stand_in_webview_record(read_text(folder / "record.txt"));
        return run;
    }

    std::string offered_update() const {
        const std::string package = read_text(upgrade_package().file);
        Json info = Json::object();
        info["updateAvailable"] = true;
        info["currentVersion"] = current_package().version;
        info["latestVersion"] = upgrade_package().version;
        info["mandatory"] = false;
        info["changelog"] = "";
        info["downloadUrl"] =
            origin() + "/download/launcher/morvane-launcher-" + upgrade_package().version + ".msi";
        info["hash"] = sha256_hex(package);
        info["size"] = package.size();
        return dump_compact(Json::object({{"id", 1}, {"ok", info}}));
    }

private:
    std::optional<VirtualDisplay> m_screen;
    std::optional<ScopedVariable> m_display;
    std::optional<TestServer> m_website;
    int m_port = 0;
};

// Until the machine trusts the authority, the update is refused with the text the page
// shows, nothing is started and the launcher goes on (Windows, too, answers UnknownError
// for a chain to a root it does not trust). Trusted, the same update is handed to
// msiexec and the later release installed for the user; the demo launcher runs from its
// build folder, so no installed version is replaced.
TEST_F(DemoLauncherUpdate, IsRefusedUntilItsSignerIsTrustedThenInstalledByMsiexec) {
    {
        SCOPED_TRACE("the authority not trusted");
        const LauncherRun refused = start_launcher("untrusted");
        EXPECT_EQ(refused.ended.exit_code, 0) << refused.ended.out << refused.ended.err;
        EXPECT_EQ(refused.answer(1), offered_update());
        EXPECT_EQ(refused.answer(2),
                  dump_compact(Json::object(
                      {{"id", 2},
                       {"error",
                        "Launcher update is not validly signed (BAD-STATUS:UnknownError). Refusing to "
                        "run it. Download only from " +
                            origin() + " or contact support."}})));
        const std::string progress = R"({"event":"download-progress","payload":{"percentage":100,)";
        const auto posts = refused.record.posts();
        EXPECT_TRUE(std::any_of(posts.begin(), posts.end(), [&](const std::string& post) {
            return post.starts_with(progress) &&
                   post.ends_with(R"("label":"Downloading launcher update..."}})");
        })) << ::testing::PrintToString(posts);
        EXPECT_FALSE(fs::exists(marker()));
        machine().wait_until_idle();
        expect_nothing_installed();
    }

    SCOPED_TRACE("the authority trusted");
    machine().trust_root(package_authority());
    const LauncherRun updated = start_launcher("trusted");
    // The launcher ends on its own with code 0, before it could answer the download.
    EXPECT_EQ(updated.ended.exit_code, 0) << updated.ended.out << updated.ended.err;
    EXPECT_EQ(updated.answer(1), offered_update());
    EXPECT_EQ(updated.answer(2), std::nullopt);
    EXPECT_EQ(updated.record.all("timed out"), std::vector<StandInWebViewRecord::Line>{});
    EXPECT_EQ(read_text(marker()), upgrade_package().version);
    const std::string log = read_text(local_folder() / "launcher.log");
    EXPECT_NE(
        log.find("Launcher update signature OK: SIGNER:CN=Morvane Launcher Demo Signing, O=Morvane Games, "
                 "C=GB\n"),
        std::string::npos)
        << log;
    // The package came as a target of the website's signed metadata.
    EXPECT_NE(read_text(local_folder() / "tuf/targets.json")
                  .find("\"download/launcher/morvane-launcher-" + upgrade_package().version + ".msi\""),
              std::string::npos);

    // msiexec goes on after the launcher has ended.
    machine().wait_until_idle();
    expect_installed(upgrade_package());
}

}  // namespace
}  // namespace morvane::testing
