#include "installed_launcher.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "core/json.h"
#include "crypto/sha256.h"
#include "support/cli_runner.h"

namespace morvane::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kWindowsBuild = MORVANE_WINDOWS_PACKAGE_BUILD;
const fs::path kUpgradeBuild = MORVANE_WINDOWS_UPGRADE_BUILD;
const std::string kProductName = MORVANE_PRODUCT_NAME;
const std::string kUninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// The one package a build folder made, if it made one.
std::optional<fs::path> package_in(const fs::path& build) {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(build, ignored))
        if (entry.path().extension() == ".msi" &&
            entry.path().filename().string().starts_with("MorvaneLauncher-"))
            return entry.path();
    return std::nullopt;
}

std::string msi_property(const fs::path& package, const std::string& name) {
    auto table = run_program("/usr/bin/msiinfo", {"export", package.string(), "Property"});
    if (table.exit_code != 0) throw std::runtime_error("msiinfo failed: " + table.err);
    std::istringstream lines(table.out);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.starts_with(name + "\t")) return line.substr(name.size() + 1);
    }
    throw std::runtime_error(package.string() + " has no property " + name);
}

LauncherPackage read_package(const fs::path& build) {
    auto file = package_in(build);
    if (!file) throw std::runtime_error("no package in " + build.string());
    return {*file, msi_property(*file, "ProductVersion"), msi_property(*file, "ProductCode")};
}

// Windows Installer's packed form of a product code, which names its keys under
// Software\Microsoft\Installer: each group of the code reversed, the last two by bytes.
std::string packed_code(const std::string& code) {
    std::string digits;
    for (char c : code)
        if (std::isxdigit(static_cast<unsigned char>(c))) digits.push_back(c);
    std::string packed;
    for (auto [start, length] : {std::pair{0, 8}, {8, 4}, {12, 4}}) {
        std::string group = digits.substr(start, length);
        packed.append(group.rbegin(), group.rend());
    }
    for (size_t at = 16; at + 1 < digits.size(); at += 2) {
        packed.push_back(digits[at + 1]);
        packed.push_back(digits[at]);
    }
    return packed;
}

// Whether a file holds a text as bytes of either kind Windows writes: narrow or UTF-16.
bool holds_text(const std::string& bytes, const std::string& text) {
    std::string wide;
    for (char c : text) wide += std::string{c, '\0'};
    return bytes.find(text) != std::string::npos || bytes.find(wide) != std::string::npos;
}

// Making a Wine prefix takes half a minute, so each test starts from a copy of one made
// once per run, removed when the test program ends.
struct PrefixTemplate {
    fs::path folder;
    PrefixTemplate() {
        std::string pattern = (fs::temp_directory_path() / "morvane-wine-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        folder = fs::path(pattern) / "prefix";
        const std::string wine_run = std::string(MORVANE_SOURCE_DIR) + "/cmake/wine-run";
        auto made = run_program(wine_run, {folder.string(), "wineboot"});
        if (made.exit_code != 0) throw std::runtime_error("making a Wine prefix failed: " + made.err);
        // Until its server has gone, the prefix's registry may not be in its files.
        run_program("/usr/bin/env", {"WINEPREFIX=" + folder.string(), "wineserver", "--wait"});
    }
    ~PrefixTemplate() {
        std::error_code ignored;
        fs::remove_all(folder.parent_path(), ignored);
    }
};

fs::path fresh_prefix(const fs::path& folder) {
    static const PrefixTemplate made;
    fs::copy(made.folder, folder, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    return folder;
}

// Files are compared by digest, so a difference reads as two short lines.
std::string digest_of(const fs::path& file) {
    return fs::exists(file) ? sha256_hex(read_text(file)) : "missing: " + file.string();
}

}  // namespace

const LauncherPackage& current_package() {
    static const LauncherPackage package = read_package(kWindowsBuild);
    return package;
}

const LauncherPackage& upgrade_package() {
    static const LauncherPackage package = read_package(kUpgradeBuild);
    return package;
}

fs::path package_authority() {
    return kWindowsBuild / "code-signing/authority.crt";
}

std::string missing_packages() {
    for (const auto& build : {kWindowsBuild, kUpgradeBuild})
        if (!package_in(build))
            return "No Windows Installer package in " + build.string() +
                   " (scripts/test builds the target morvane-msi there)";
    if (!fs::exists(package_authority()))
        return "No code-signing authority at " + package_authority().string();
    return {};
}

void InstallerTest::SetUp() {
    if (auto missing = missing_packages(); !missing.empty()) GTEST_SKIP() << missing;
    SandboxedTest::SetUp();
    m_machine.emplace(fresh_prefix(sandbox() / "wine"));
    if (m_authority == PackageAuthority::Trusted) machine().trust_root(package_authority());
    if (m_runtime == WebViewRuntime::Installed) record_webview_runtime("HKCU", "131.0.2903.70");
}

void InstallerTest::record_webview_runtime(const std::string& root, const std::string& version) const {
    std::vector<std::string> words = {
        "reg", "add", root + "\\" + kWebViewRuntimeKey, "/v", "pv", "/t", "REG_SZ", "/d", version, "/f"};
    if (root == "HKLM") words.push_back("/reg:32");
    auto added = machine().run(words);
    ASSERT_EQ(added.exit_code, 0) << added.out << added.err;
}

// The machine goes before its sandbox: its server is stopped while its folder is there.
void InstallerTest::TearDown() {
    m_machine.reset();
    SandboxedTest::TearDown();
}

CliRun InstallerTest::msiexec(const std::vector<std::string>& arguments) const {
    std::vector<std::string> words = {"msiexec"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    auto run = machine().run(words);
    // Whatever msiexec left running to finish the installation ends too.
    machine().wait_until_idle();
    return run;
}

CliRun InstallerTest::install(const LauncherPackage& package, const std::string& ui) const {
    return msiexec({"/i", windows_path(package.file), ui, "/norestart"});
}

CliRun InstallerTest::uninstall(const LauncherPackage& package) const {
    return msiexec({"/x", package.product_code, "/qn", "/norestart"});
}

fs::path InstallerTest::install_folder() const {
    return machine().profile() / "AppData/Local/Programs" / kProductName;
}

fs::path InstallerTest::shortcut() const {
    return machine().profile() / "AppData/Roaming/Microsoft/Windows/Start Menu/Programs" /
           (kProductName + ".lnk");
}

std::vector<std::string> InstallerTest::installed_files() const {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(install_folder(), ignored))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::map<std::string, std::string> InstallerTest::installed_version_resource() const {
    auto read = run_program("/usr/bin/python3",
                            {std::string(MORVANE_SOURCE_DIR) + "/tests/support/read_version_resource.py",
                             (install_folder() / "morvane-launcher.exe").string()});
    auto values = parse_json(read.out);
    if (read.exit_code != 0 || !values.ok()) return {{"error", read.err}};
    return values->get<std::map<std::string, std::string>>();
}

// Windows keeps the entry of a product installed for one user in that user's hive; Wine's
// Windows Installer writes every product's into the machine's.
std::optional<std::map<std::string, std::string>> InstallerTest::uninstall_entry(
    const std::string& product_code) const {
    for (const char* root : {"HKEY_CURRENT_USER\\", "HKEY_LOCAL_MACHINE\\"})
        if (auto entry = machine().registry_key(root + kUninstallKey + "\\" + product_code)) return entry;
    return std::nullopt;
}

std::vector<std::string> InstallerTest::installed_launchers() const {
    std::vector<std::string> codes;
    for (const char* root : {"HKEY_CURRENT_USER\\", "HKEY_LOCAL_MACHINE\\"})
        for (auto& [code, entry] : machine().registry_tree(root + kUninstallKey))
            if (entry["DisplayName"] == kProductName) codes.push_back(code);
    return codes;
}

void InstallerTest::expect_installed(const LauncherPackage& package) const {
    SCOPED_TRACE("installed: " + package.version);
    EXPECT_EQ(installed_files(), (std::vector<std::string>{"COPYRIGHT.txt", "THIRD-PARTY-NOTICES.txt",
                                                           "WebView2Loader.LICENSE.txt", "WebView2Loader.dll",
                                                           "morvane-launcher.exe"}));
    // Each library linked into the launcher, with its notice.
    const std::string notices = read_text(install_folder() / "THIRD-PARTY-NOTICES.txt");
    for (const char* library :
         {"bzip2", "zstd", "libarchive", "OpenSSL", "Brotli", "nlohmann/json", "zlib", "mingw-w64 runtime"})
        EXPECT_NE(notices.find(std::string("==== ") + library + " (Debian package "), std::string::npos)
            << library;
    // The very launcher that package carries, signed.
    EXPECT_EQ(digest_of(install_folder() / "morvane-launcher.exe"),
              digest_of(package.file.parent_path() / "msi/stage/morvane-launcher.exe"));
    auto resource = installed_version_resource();
    EXPECT_EQ(resource["FileVersion"], package.version);
    EXPECT_EQ(resource["ProductVersion"], package.version);
    EXPECT_EQ(resource["FixedFileVersion"], package.version + ".0");
    EXPECT_EQ(resource["FileDescription"], kProductName);
    EXPECT_EQ(resource["ProductName"], kProductName);
    // The WebView2 SDK's own notice, never another file of that name.
    const std::string licence = read_text(install_folder() / "WebView2Loader.LICENSE.txt");
    EXPECT_TRUE(licence.starts_with("Copyright (C) Microsoft Corporation. All rights reserved."));
    EXPECT_NE(licence.find("Redistribution and use in source and binary forms"), std::string::npos);

    // The Start menu's shortcut starts the launcher in its folder, with its icon, which
    // Windows Installer keeps in the user's Installer folder for the product.
    const std::string windows_folder =
        "C:\\users\\" + machine().user_name() + "\\AppData\\Local\\Programs\\" + kProductName + "\\";
    const std::string icon = "C:\\users\\" + machine().user_name() +
                             "\\AppData\\Roaming\\Microsoft\\Installer\\" + package.product_code +
                             "\\LauncherIcon.ico";
    const std::string link = read_text(shortcut());
    EXPECT_TRUE(holds_text(link, windows_folder + "morvane-launcher.exe"));
    EXPECT_TRUE(holds_text(link, icon));
    const fs::path icon_file = machine().profile() / "AppData/Roaming/Microsoft/Installer" /
                               package.product_code / "LauncherIcon.ico";
    EXPECT_EQ(digest_of(icon_file), digest_of(fs::path(MORVANE_SOURCE_DIR) / "icons/icon.ico"));

    // Apps & features: the entry and the icon it shows. Wine's Windows Installer writes no
    // DisplayIcon into the entry; Windows shows the product's published ProductIcon.
    auto entry = uninstall_entry(package.product_code);
    ASSERT_TRUE(entry.has_value()) << "no uninstall entry for " << package.product_code;
    EXPECT_EQ((*entry)["DisplayName"], kProductName);
    EXPECT_EQ((*entry)["DisplayVersion"], package.version);
    EXPECT_EQ((*entry)["Publisher"], MORVANE_PUBLISHER);
    EXPECT_EQ((*entry)["HelpLink"], MORVANE_WEBSITE_ORIGIN);
    EXPECT_EQ((*entry)["URLInfoAbout"], MORVANE_WEBSITE_ORIGIN);
    EXPECT_NE((*entry)["Comments"].find("WebView2 Runtime"), std::string::npos);
    auto published = machine().registry_key("HKEY_CURRENT_USER\\Software\\Microsoft\\Installer\\Products\\" +
                                            packed_code(package.product_code));
    ASSERT_TRUE(published.has_value()) << "the product is not published for the user";
    EXPECT_EQ((*published)["ProductIcon"], icon);
    EXPECT_EQ(installed_launchers(), std::vector<std::string>{package.product_code});
}

void InstallerTest::expect_nothing_installed() const {
    EXPECT_FALSE(fs::exists(install_folder()));
    // The user's programs folder held nothing else, so it goes too.
    EXPECT_FALSE(fs::exists(install_folder().parent_path()));
    EXPECT_FALSE(fs::exists(shortcut()));
    EXPECT_FALSE(fs::exists(machine().profile() / "AppData/Roaming/Microsoft/Installer" /
                            current_package().product_code));
    EXPECT_EQ(installed_launchers(), std::vector<std::string>{});
    EXPECT_FALSE(machine().registry_key("HKEY_CURRENT_USER\\Software\\" + kProductName).has_value());
}

}  // namespace morvane::testing
