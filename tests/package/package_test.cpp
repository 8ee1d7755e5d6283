#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/cli_runner.h"
#include "support/sandbox.h"
#include "support/x_session.h"

namespace morvane::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kDesktopId = MORVANE_DESKTOP_ID;
// A window that shows nothing has one or two colours; the drawn page has far more.
constexpr int kDrawnColours = 32;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// Builds the package once for every test, as a player's release would be built, and
// unpacks it the way dpkg would install it.
class DebianPackage : public SandboxedHomeTest {
protected:
    static void SetUpTestSuite() {
        CliRun built = run_program(
            "/usr/bin/env", {"MORVANE_BUILD_DIR=" MORVANE_BINARY_DIR, MORVANE_SOURCE_DIR "/scripts/package"});
        s_build_output = built.out + built.err;
        if (built.exit_code != 0) return;
        s_deb = lines_of(built.out).back();
        s_unpacked = fs::temp_directory_path() / ("morvane-package-" + std::to_string(::getpid()));
        fs::remove_all(s_unpacked);
        fs::create_directories(s_unpacked);
        if (run_program("/usr/bin/dpkg-deb", {"-x", s_deb, s_unpacked.string()}).exit_code != 0)
            s_deb.clear();
    }
    static void TearDownTestSuite() { fs::remove_all(s_unpacked); }

    void SetUp() override {
        SandboxedHomeTest::SetUp();
        ASSERT_FALSE(s_deb.empty()) << "the package was not built:\n" << s_build_output;
    }

    static std::string control_field(const std::string& field) {
        return run_program("/usr/bin/dpkg-deb", {"--field", s_deb, field}).out;
    }

    static inline std::string s_build_output;
    static inline std::string s_deb;
    static inline fs::path s_unpacked;
};

TEST_F(DebianPackage, IsNamedForVersionAndArchitectureAndHoldsExactlyThePlayersFiles) {
    const std::string arch = lines_of(run_program("/usr/bin/dpkg", {"--print-architecture"}).out).at(0);
    EXPECT_EQ(fs::path(s_deb).filename().string(),
              "morvane-launcher_" MORVANE_PACKAGE_VERSION "_" + arch + ".deb");

    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(s_unpacked))
        if (!entry.is_directory()) files.insert(fs::relative(entry.path(), s_unpacked).string());
    const std::set<std::string> expected = {
        "etc/apt/sources.list.d/morvane-launcher.sources",
        "usr/bin/morvane-launcher",
        "usr/libexec/morvane-launcher/refresh-source",
        "usr/libexec/morvane-launcher/upgrade",
        "usr/share/applications/" + kDesktopId + ".desktop",
        "usr/share/doc/morvane-launcher/changelog.gz",
        "usr/share/doc/morvane-launcher/copyright",
        "usr/share/icons/hicolor/128x128/apps/" + kDesktopId + ".png",
        "usr/share/icons/hicolor/256x256/apps/" + kDesktopId + ".png",
        "usr/share/icons/hicolor/32x32/apps/" + kDesktopId + ".png",
        "usr/share/keyrings/morvane-launcher-archive-keyring.pgp",
        "usr/share/lintian/overrides/morvane-launcher",
        "usr/share/man/man1/morvane-launcher.1.gz",
        "usr/share/metainfo/" + kDesktopId + ".metainfo.xml",
        "usr/share/polkit-1/actions/com.morvane.launcher.policy",
    };
    EXPECT_EQ(files, expected);
}

TEST_F(DebianPackage, DependsOnWhatTheLauncherLinksAndStarts) {
    const std::string depends = control_field("Depends");
    for (const char* needed : {"libwebkit2gtk-4.1-0", "libcurl4", "libarchive13", "libc6"})
        EXPECT_NE(depends.find(needed), std::string::npos) << needed << " missing from: " << depends;
    // Only Windows installers have an installer signature to check; this package never starts one.
    EXPECT_EQ(depends.find("osslsigncode"), std::string::npos) << depends;
    EXPECT_EQ(control_field("Recommends"), "default-jre | java-runtime, pkexec | policykit-1\n");
    EXPECT_EQ(control_field("Package"), "morvane-launcher\n");
    EXPECT_EQ(control_field("Version"), MORVANE_PACKAGE_VERSION "\n");
}

// The manual page is made from the build's version and release date, never written
// with a version of its own that a release would have to remember to change.
TEST_F(DebianPackage, ManualPageNamesThisVersionAndItsDate) {
    CliRun page = run_program("/usr/bin/gzip",
                              {"-dc", (s_unpacked / "usr/share/man/man1/morvane-launcher.1.gz").string()});
    ASSERT_EQ(page.exit_code, 0) << page.err;
    EXPECT_EQ(lines_of(page.out).at(0),
              ".TH MORVANE-LAUNCHER 1 " MORVANE_RELEASE_DATE " \"Morvane Launcher " MORVANE_PACKAGE_VERSION
              "\" \"User Commands\"");
}

// Updates come from the publisher's apt repository, which apt trusts through the
// packaged key alone; the source is a configuration file the player may change.
TEST_F(DebianPackage, InstallsTheSignedAptSourceOfItsUpdates) {
    EXPECT_EQ(read_text(s_unpacked / "etc/apt/sources.list.d/morvane-launcher.sources"),
              "Types: deb\n"
              "URIs: " MORVANE_WEBSITE_ORIGIN
              "/apt\n"
              "Suites: stable\n"
              "Components: main\n"
              "Architectures: amd64\n"
              "Signed-By: /usr/share/keyrings/morvane-launcher-archive-keyring.pgp\n");
    const fs::path control = sandbox() / "control";
    ASSERT_EQ(run_program("/usr/bin/dpkg-deb", {"--control", s_deb, control.string()}).exit_code, 0);
    EXPECT_EQ(read_text(control / "conffiles"), "/etc/apt/sources.list.d/morvane-launcher.sources\n");

    const fs::path keyring = s_unpacked / "usr/share/keyrings/morvane-launcher-archive-keyring.pgp";
    CliRun shown = run_program("/usr/bin/gpg", {"--batch", "--with-colons", "--show-keys", keyring.string()});
    EXPECT_EQ(shown.exit_code, 0) << shown.err;
    EXPECT_EQ(shown.out.rfind("pub:", 0), 0u) << shown.out;
    EXPECT_EQ(shown.out.find("sec:"), std::string::npos) << "the package holds a private key";
}

// The launcher refreshes its own apt source without a password and upgrades its own
// package with an administrator's: one polkit action for each of the two programs,
// which pkexec tells apart by their paths.
TEST_F(DebianPackage, AsksForAPasswordOnlyToUpgradeItsOwnPackage) {
    const std::string policy =
        read_text(s_unpacked / "usr/share/polkit-1/actions/com.morvane.launcher.policy");
    struct Case {
        const char* action;
        const char* program;
        const char* active;
    };
    const Case cases[] = {
        {"com.morvane.launcher.refresh-source", "/usr/libexec/morvane-launcher/refresh-source", "yes"},
        {"com.morvane.launcher.upgrade", "/usr/libexec/morvane-launcher/upgrade", "auth_admin_keep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        const auto start = policy.find("<action id=\"" + std::string(c.action) + "\">");
        ASSERT_NE(start, std::string::npos);
        const std::string action = policy.substr(start, policy.find("</action>", start) - start);
        EXPECT_NE(action.find("<allow_any>auth_admin</allow_any>"), std::string::npos) << action;
        EXPECT_NE(action.find("<allow_active>" + std::string(c.active) + "</allow_active>"),
                  std::string::npos)
            << action;
        EXPECT_NE(action.find("<annotate key=\"org.freedesktop.policykit.exec.path\">" +
                              std::string(c.program) + "</annotate>"),
                  std::string::npos)
            << action;
        EXPECT_TRUE(fs::status(s_unpacked / fs::path(c.program).relative_path()).permissions() ==
                    (fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                     fs::perms::others_read | fs::perms::others_exec));
    }
    // The programs run apt on the launcher's source and package alone, and take nothing else.
    EXPECT_NE(read_text(s_unpacked / "usr/libexec/morvane-launcher/refresh-source")
                  .find("-o Dir::Etc::SourceList=sources.list.d/morvane-launcher.sources"),
              std::string::npos);
    EXPECT_NE(read_text(s_unpacked / "usr/libexec/morvane-launcher/upgrade")
                  .find("exec /usr/bin/apt-get install --only-upgrade -qq morvane-launcher\n"),
              std::string::npos);
}

// Each validator is asked about the file it judges; all of them must find nothing
// to say (lintian: no errors or warnings).
TEST_F(DebianPackage, ValidatorsReportNothing) {
    const fs::path share = s_unpacked / "usr/share";
    struct Case {
        std::string program;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {"/usr/bin/desktop-file-validate", {(share / "applications" / (kDesktopId + ".desktop")).string()}},
        {"/usr/bin/appstreamcli",
         {"validate", "--no-net", "--pedantic",
          (share / "metainfo" / (kDesktopId + ".metainfo.xml")).string()}},
        {"/usr/bin/xmllint",
         {"--noout", "--nonet", "--dtdvalid", "/usr/share/polkit-1/policyconfig-1.dtd",
          (share / "polkit-1/actions/com.morvane.launcher.policy").string()}},
    };
    for (const auto& c : cases) {
        CliRun run = run_program(c.program, c.arguments);
        std::vector<std::string> said = lines_of(run.out + run.err);
        // appstreamcli closes a clean run with one success line. It cannot know the
        // reserved ".example" top-level domain of the built-in identity, which a
        // publisher's real domain replaces, and says so as a mere hint.
        std::erase_if(said, [](const std::string& line) {
            return line.find("Validation was successful") != std::string::npos ||
                   (kDesktopId.starts_with("example.") && line.starts_with("I: ") &&
                    line.ends_with("cid-maybe-not-rdns " + kDesktopId));
        });
        EXPECT_EQ(run.exit_code, 0) << c.program;
        EXPECT_TRUE(said.empty()) << c.program << ":\n" << run.out << run.err;
    }

    // The apt source the package installs is the one tag overridden, with its reason, in
    // the package's own override file.
    CliRun lintian = run_program("/usr/bin/lintian", {"--allow-root", s_deb});
    for (const auto& line : lines_of(lintian.out)) {
        EXPECT_NE(line.rfind("E: ", 0), 0u) << line;
        EXPECT_NE(line.rfind("W: ", 0), 0u) << line;
    }
}

// The unpacked launcher starts in a fresh home, draws its page and carries the
// desktop identity, so the desktop groups its window with the menu entry. It runs
// without a network of its own where the system allows it, and its HTTP goes to a
// closed loopback port either way.
TEST_F(DebianPackage, UnpackedLauncherDrawsThePageAsTheDesktopEntrysWindow) {
    VirtualDisplay display(1600, 900);
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    const fs::path runtime = sandbox() / "runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    const std::string launcher = (s_unpacked / "usr/bin/morvane-launcher").string();
    const bool isolated = run_program("/usr/bin/unshare", {"--net", "/bin/true"}).exit_code == 0;
    std::vector<std::string> arguments;
    if (isolated) arguments = {"--net", launcher};
    ChildProcess started(
        isolated ? "/usr/bin/unshare" : launcher, arguments,
        environment_without_display({"DISPLAY=" + display.name(), "XDG_RUNTIME_DIR=" + runtime.string(),
                                     "https_proxy=http://127.0.0.1:9", "http_proxy=http://127.0.0.1:9",
                                     "no_proxy="}),
        sandbox() / "launcher.out", sandbox() / "launcher.err");

    auto x_tool = [&](std::vector<std::string> args) {
        args.insert(args.begin(), "DISPLAY=" + display.name());
        return run_program("/usr/bin/env", args);
    };
    std::string window;
    ASSERT_TRUE(wait_until(
        [&] {
            CliRun found = x_tool({"xdotool", "search", "--onlyvisible", "--name", "^Morvane Launcher$"});
            if (found.exit_code == 0) window = lines_of(found.out).at(0);
            return !window.empty() || started.poll_exit().has_value();
        },
        120s))
        << "no window appeared";
    ASSERT_FALSE(window.empty()) << read_text(sandbox() / "launcher.err");

    const fs::path shot = fs::path(MORVANE_BINARY_DIR) / "test-results" / "package-launcher.png";
    fs::create_directories(shot.parent_path());
    int colours = 0;
    EXPECT_TRUE(wait_until(
        [&] {
            if (x_tool({"import", "-window", "root", shot.string()}).exit_code != 0) return false;
            CliRun counted = run_program("/usr/bin/identify", {"-format", "%k", shot.string()});
            colours = counted.exit_code == 0 ? std::stoi(counted.out) : 0;
            return colours >= kDrawnColours;
        },
        90s))
        << "the window looks blank: " << colours << " colours";

    EXPECT_NE(x_tool({"xprop", "-id", window, "WM_CLASS"})
                  .out.find("\"" + kDesktopId + "\", \"" + kDesktopId + "\""),
              std::string::npos);
    EXPECT_NE(x_tool({"xprop", "-id", window, "_NET_WM_ICON"}).out.find("Icon (128 x 128)"),
              std::string::npos);
    EXPECT_TRUE(request_window_close(display.name(), std::stoul(window)));
    EXPECT_TRUE(started.wait_exit(30s).has_value());
}

}  // namespace
}  // namespace morvane::testing
