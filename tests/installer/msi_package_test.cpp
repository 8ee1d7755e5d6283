#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "installed_launcher.h"
#include "support/cli_runner.h"

// The player's Windows Installer package under Wine's own msiexec, on a Windows machine of
// each test's own: installed for the user alone, upgraded in place by a later release,
// never replaced by an older one, and removed without a trace.
namespace morvane::testing {
namespace {

// Windows Installer ends a refused installation with 1603; Wine hands its programs' exit
// codes to Linux, which keeps their lowest 8 bits.
constexpr int kInstallationFailed = 1603 & 0xFF;

std::string launch_condition_message(const LauncherPackage& package, const std::string& condition) {
    auto table = run_program("/usr/bin/msiinfo", {"export", package.file.string(), "LaunchCondition"});
    const std::string row = condition + "\t";
    const size_t at = table.out.find(row);
    if (at == std::string::npos) return "";
    const size_t end = table.out.find_first_of("\r\n", at);
    return table.out.substr(at + row.size(), end - at - row.size());
}

class LauncherPackageTest : public InstallerTest {};

TEST_F(LauncherPackageTest, InstallsForTheUserAloneQuietlyOrWithAProgressBarAndUninstallsCleanly) {
    for (const char* ui : {"/qn", "/passive"}) {
        SCOPED_TRACE(ui);
        auto installed = install(current_package(), ui);
        ASSERT_EQ(installed.exit_code, 0) << installed.out << installed.err;
        expect_installed(current_package());

        auto removed = uninstall(current_package());
        ASSERT_EQ(removed.exit_code, 0) << removed.out << removed.err;
        expect_nothing_installed();
    }
}

TEST_F(LauncherPackageTest, ALaterReleaseReplacesTheInstalledOneAndAnEarlierOneIsRefused) {
    ASSERT_EQ(install(current_package()).exit_code, 0);

    auto upgraded = install(upgrade_package());
    ASSERT_EQ(upgraded.exit_code, 0) << upgraded.out << upgraded.err;
    expect_installed(upgrade_package());  // the one product left, with the new files
    EXPECT_FALSE(uninstall_entry(current_package().product_code).has_value());

    // Wine's Windows Installer shows or logs nothing of the refusal in a quiet run; the
    // player's Windows shows the package's own message, checked here in the package.
    auto downgraded = install(current_package());
    EXPECT_EQ(downgraded.exit_code, kInstallationFailed) << downgraded.out << downgraded.err;
    EXPECT_EQ(launch_condition_message(current_package(), "NOT WIX_DOWNGRADE_DETECTED"),
              "A newer version of Morvane Launcher is already installed. To go back to this one, uninstall "
              "the newer version first.");
    expect_installed(upgrade_package());

    auto removed = uninstall(upgrade_package());
    ASSERT_EQ(removed.exit_code, 0) << removed.out << removed.err;
    expect_nothing_installed();
}

class PackageWithoutRuntime : public InstallerTest {
protected:
    PackageWithoutRuntime() : InstallerTest(PackageAuthority::Trusted, WebViewRuntime::Missing) {}
};

// No package may carry the WebView2 Runtime here, so the package looks for it before it
// installs anything: on a machine without one (or with one being removed, 0.0.0.0) it is
// refused with the message that says where to get it; the runtime of the user or of the
// machine lets it through.
TEST_F(PackageWithoutRuntime, IsRefusedUntilTheWebViewRuntimeIsThere) {
    auto refused = install(current_package());
    EXPECT_EQ(refused.exit_code, kInstallationFailed) << refused.out << refused.err;
    expect_nothing_installed();
    EXPECT_EQ(
        launch_condition_message(current_package(),
                                 "Installed OR (WEBVIEW2_MACHINE_VERSION AND WEBVIEW2_MACHINE_VERSION <> "
                                 "\"0.0.0.0\") OR (WEBVIEW2_USER_VERSION AND WEBVIEW2_USER_VERSION <> "
                                 "\"0.0.0.0\")"),
        "Morvane Launcher needs the Microsoft Edge WebView2 Runtime, which is not installed on this "
        "computer. Install the Evergreen WebView2 Runtime from "
        "https://developer.microsoft.com/microsoft-edge/webview2/ and open this package again.");

    record_webview_runtime("HKCU", "0.0.0.0");
    EXPECT_EQ(install(current_package()).exit_code, kInstallationFailed);
    expect_nothing_installed();

    record_webview_runtime("HKLM", "131.0.2903.70");
    auto installed = install(current_package());
    ASSERT_EQ(installed.exit_code, 0) << installed.out << installed.err;
    expect_installed(current_package());
    auto removed = uninstall(current_package());
    ASSERT_EQ(removed.exit_code, 0) << removed.out << removed.err;
    expect_nothing_installed();
}

}  // namespace
}  // namespace morvane::testing
