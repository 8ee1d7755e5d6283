#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "core/version.h"
#include "crypto/sha256.h"
#include "selfupdate/signing_kit.h"
#include "support/cli_runner.h"
#include "support/sandbox.h"
#include "support/test_server.h"
#include "support/wine_prefix.h"
#include "wine/wine_harness.h"

// The launcher update on Windows, under Wine: the Windows morvane-cli.exe checks the
// installers' signatures against the system's certificate store, in which a throw-away
// authority is trusted, and hands a validly signed package to Wine's own msiexec.
namespace morvane::testing {
namespace {

namespace fs = std::filesystem;

using wine::kWindowsCli;
using wine::profile;
using wine::run_in_wine;
using wine::user_name;
using wine::windows_path;

class LauncherUpdateUnderWine : public SandboxedTest {
protected:
    void SetUp() override {
        if (auto missing = wine::missing_windows_build(); !missing.empty()) GTEST_SKIP() << missing;
        SandboxedTest::SetUp();
        trust_the_test_authority();
        std::error_code ignored;
        for (const char* left : {"AppData/Roaming/MorvaneLauncher", "AppData/Local/MorvaneLauncher",
                                 ".morvanev2", "AppData/Local/MorvaneTestPackage"})
            fs::remove_all(profile() / left, ignored);
        for (auto it = fs::directory_iterator(profile() / "AppData/Local/Temp", ignored);
             !ignored && it != fs::end(it); it.increment(ignored))
            if (it->path().filename().string().starts_with("morvane-launcher-update"))
                fs::remove_all(it->path(), ignored);
    }

    // Once per prefix: the kit's first authority joins the user's trusted roots, as an
    // administrator would add a company's own; the second authority stays unknown.
    void trust_the_test_authority() {
        const fs::path entry = sandbox() / "authority.reg";
        write_text(entry, certificate_store_entry(signing_kit().trust_store, "Root"));
        auto imported = run_in_wine({"regedit", "/S", windows_path(entry)});
        ASSERT_EQ(imported.exit_code, 0) << imported.out << imported.err;
    }

    // A real Windows Installer package, made with wixl and signed by the publisher.
    fs::path signed_package() {
        const fs::path folder = sandbox() / "package";
        fs::create_directories(folder);
        write_text(folder / "installed.txt", "installed\n");
        fs::copy_file(fs::path(MORVANE_SOURCE_DIR) / "tests/selfupdate/windows/stand_in_package.wxs",
                      folder / "package.wxs");
        auto built = run_program(program_path("wixl"), {"-o", (folder / "unsigned.msi").string(),
                                                        (folder / "package.wxs").string()});
        EXPECT_EQ(built.exit_code, 0) << built.err;
        const fs::path kit = signing_kit().folder;
        auto signed_run = run_program(
            program_path("osslsigncode"),
            {"sign", "-certs", (kit / "publisher.crt").string(), "-key", (kit / "publisher.key").string(),
             "-in", (folder / "unsigned.msi").string(), "-out", (folder / "publisher.msi").string()});
        EXPECT_EQ(signed_run.exit_code, 0) << signed_run.out << signed_run.err;
        return folder / "publisher.msi";
    }

    std::string origin() const { return "https://localhost:" + std::to_string(m_server.port()); }

    std::string publish(const std::string& name, const fs::path& file) {
        m_server.serve("/launcher/" + name, {.body = read_text(file)});
        return origin() + "/launcher/" + name;
    }

    CliRun install(const std::string& url, const Json& hash = nullptr) {
        Json info = Json::object();
        info["updateAvailable"] = true;
        info["currentVersion"] = kLauncherVersion;
        info["latestVersion"] = "1.5.0";
        info["mandatory"] = false;
        info["changelog"] = "";
        info["downloadUrl"] = url;
        info["hash"] = hash;
        info["size"] = nullptr;
        Json arguments = Json::object({{"updateInfo", info}});
        // No test trust store: the system's store decides.
        return run_in_wine({kWindowsCli.string(), "--website", origin(), "--download-host",
                            "localhost:" + std::to_string(m_server.port()), "--tls-ca",
                            windows_path(m_server.ca_file()), "invoke", "download_launcher_update",
                            dump_compact(arguments)});
    }

    static std::string failure_of(const CliRun& run) {
        auto answer = parse_json(run.out);
        if (run.exit_code != 1 || !answer.ok() || !answer->contains("error"))
            return "exit " + std::to_string(run.exit_code) + ": " + run.out + run.err;
        return (*answer)["error"].get<std::string>();
    }

    std::string advice() const { return "Download only from " + origin() + " or contact support."; }

    fs::path marker() const { return profile() / ".morvanev2/launcher_applied_version.txt"; }
    fs::path launcher_log() const { return profile() / "AppData/Local/MorvaneLauncher/launcher.log"; }
    fs::path installed_file() const { return profile() / "AppData/Local/MorvaneTestPackage/installed.txt"; }

    TestServer m_server{Tls::On};
};

TEST_F(LauncherUpdateUnderWine, AValidlySignedPackageIsInstalledByMsiexecAndTheLauncherEnds) {
    const fs::path package = signed_package();
    auto run = install(publish("MorvaneLauncher-1.5.0.msi", package), sha256_hex(read_text(package)));

    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_EQ(run.out, "");  // the launcher ends without answering
    EXPECT_EQ(read_text(marker()), "1.5.0");
    // Wine's temporary folder is the profile's Temp. The named update folder is taken
    // when it is private; one an earlier run left whose access list Wine cannot
    // tighten is passed over for a fresh folder beside it.
    const std::regex expected(
        "Launcher update signature OK: SIGNER:CN=Launcher Release Signing, O=morvane games, C=GB\n"
        "Launcher update 1\\.5\\.0 downloaded to C:\\\\users\\\\" +
        user_name() + "\\\\Temp\\\\morvane-launcher-update-" + user_name() +
        "(-[0-9]+)?\\\\MorvaneLauncher-1\\.5\\.0\\.msi\n");
    const std::string log = read_text(launcher_log());
    EXPECT_TRUE(std::regex_match(log, expected)) << log;
    // msiexec runs on after the launcher has ended.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!fs::exists(installed_file()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(fs::exists(installed_file())) << "msiexec did not install the package";
}

// Wine's WinVerifyTrust passes a signature whose chain ends at a root no store trusts;
// the launcher's own chain check must still refuse it.
TEST_F(LauncherUpdateUnderWine, AnInstallerThatFailsAnyCheckIsNeverStarted) {
    const auto& kit = signing_kit();
    const std::string digest = sha256_hex(read_text(kit.publisher_exe));
    struct Case {
        const char* what;
        fs::path file;
        Json hash;
        std::string failure;
    } cases[] = {
        {"unsigned", kit.unsigned_exe, nullptr,
         "Launcher update is not validly signed (BAD-STATUS:NotSigned). Refusing to run it. " + advice()},
        {"changed after signing", kit.tampered_exe, nullptr,
         "Launcher update is not validly signed (BAD-STATUS:HashMismatch). Refusing to run it. " + advice()},
        {"authority the store does not hold", kit.stranger_exe, nullptr,
         "Launcher update is not validly signed (BAD-STATUS:UnknownError). Refusing to run it. " + advice()},
        {"signed by someone else", kit.other_exe, nullptr,
         "Launcher update is signed, but not by Morvane \u2014 refusing to run it. " + advice()},
        {"digest one character short", kit.publisher_exe, digest.substr(1),
         "Launcher hash mismatch. Expected " + digest.substr(1) + ", got " + digest},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(failure_of(install(publish("MorvaneLauncher.msi", c.file), c.hash)), c.failure);
        EXPECT_FALSE(fs::exists(marker()));
    }
    EXPECT_FALSE(fs::exists(installed_file()));
}

// An installer program is started directly, with "/S", and the launcher ends.
TEST_F(LauncherUpdateUnderWine, AValidlySignedProgramIsStartedSilentlyAndTheLauncherEnds) {
#ifndef MORVANE_INSTALLER_STAND_IN
    GTEST_SKIP() << "No cross compiler was found to build the stand-in installer";
#else
    const fs::path kit = signing_kit().folder;
    const fs::path program = sandbox() / "publisher-installer.exe";
    auto signed_run =
        run_program(program_path("osslsigncode"), {"sign", "-certs", (kit / "publisher.crt").string(), "-key",
                                                   (kit / "publisher.key").string(), "-in",
                                                   MORVANE_INSTALLER_STAND_IN, "-out", program.string()});
    ASSERT_EQ(signed_run.exit_code, 0) << signed_run.out << signed_run.err;

    auto run = install(publish("MorvaneLauncher-1.5.0.exe", program));

    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(read_text(marker()), "1.5.0");
    const std::string saved = "C:\\users\\" + user_name() + "\\Temp\\morvane-launcher-update-" + user_name() +
                              "\\MorvaneLauncher-1.5.0.exe";
    // The stand-in writes its command line, as UTF-16, beside itself once it runs.
    const fs::path record =
        profile() / "Temp" / ("morvane-launcher-update-" + user_name()) / "MorvaneLauncher-1.5.0.exe.args";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(record) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(fs::exists(record)) << "the installer was not started";
    std::string line;
    const std::string wide = read_text(record);
    for (size_t at = 0; at + 1 < wide.size(); at += 2) line.push_back(wide[at]);  // ASCII here
    // The program's path, quoted or not, then the one argument.
    const bool quoted = line.starts_with("\"");
    EXPECT_EQ(line, quoted ? "\"" + saved + "\" /S" : saved + " /S");
#endif
}

}  // namespace
}  // namespace morvane::testing
