#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/sandbox.h"
#include "support/wine_prefix.h"

namespace morvane::testing {

// One of the player's Windows Installer packages the Windows builds made.
struct LauncherPackage {
    std::filesystem::path file;
    std::string version;
    std::string product_code;  // read from the package itself
};

// This version's package, from the Windows build beside this one, and a later release of
// the same sources, from the build that scripts/test makes for upgrades.
const LauncherPackage& current_package();
const LauncherPackage& upgrade_package();
// The authority of the Windows build's throw-away code-signing certificate.
std::filesystem::path package_authority();
// Why the tests cannot run: empty when both packages are there.
std::string missing_packages();

// Whether a test's machine trusts the packages' authority from the start.
enum class PackageAuthority { Trusted, Unknown };
// Whether it has the WebView2 Runtime, as the package sees it: the version its updater
// records for the user.
enum class WebViewRuntime { Installed, Missing };

// Where the runtime's updater records its version, for the user (HKCU) or for every user
// (HKLM, 32-bit view).
inline constexpr const char* kWebViewRuntimeKey =
    "Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// A Windows machine of the test's own (a Wine prefix in its sandbox, trusting the
// packages' authority unless the test says otherwise) with what an installed launcher
// leaves on it.
class InstallerTest : public SandboxedTest {
protected:
    explicit InstallerTest(PackageAuthority authority = PackageAuthority::Trusted,
                           WebViewRuntime runtime = WebViewRuntime::Installed)
        : m_authority(authority), m_runtime(runtime) {}

    void SetUp() override;
    void TearDown() override;

    const WinePrefix& machine() const { return *m_machine; }

    // Runs msiexec with the arguments and waits until the installation has ended.
    CliRun msiexec(const std::vector<std::string>& arguments) const;
    CliRun install(const LauncherPackage& package, const std::string& ui = "/qn") const;
    CliRun uninstall(const LauncherPackage& package) const;

    std::filesystem::path install_folder() const;
    std::filesystem::path shortcut() const;
    // The file names in the install folder, sorted.
    std::vector<std::string> installed_files() const;
    // The installed launcher's version resource, by name (FixedFileVersion: a.b.c.d).
    std::map<std::string, std::string> installed_version_resource() const;
    // The uninstall entry of a product, wherever the registry keeps it, or nothing.
    std::optional<std::map<std::string, std::string>> uninstall_entry(const std::string& product_code) const;
    // The product codes of every uninstall entry named after the launcher.
    std::vector<std::string> installed_launchers() const;

    // Fails the test unless the package's version is installed for the user in full.
    void expect_installed(const LauncherPackage& package) const;
    // Fails the test when anything the packages install is left.
    void expect_nothing_installed() const;

    // Records the runtime's version on the machine as its updater would: under `root`
    // ("HKCU" or "HKLM"), e.g. "131.0.2903.70".
    void record_webview_runtime(const std::string& root, const std::string& version) const;

private:
    PackageAuthority m_authority;
    WebViewRuntime m_runtime;
    std::optional<WinePrefix> m_machine;
};

}  // namespace morvane::testing
