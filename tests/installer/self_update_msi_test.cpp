#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/json.h"
#include "crypto/sha256.h"
#include "installed_launcher.h"
#include "selfupdate/signing_kit.h"
#include "support/cli_runner.h"
#include "support/sandbox.h"
#include "support/test_server.h"

// The launcher updating itself on Windows, under Wine: the installed version checks the
// website that morvane-publish wrote, over TLS on loopback, finds the later release's
// signed package there, verifies its digest and its Authenticode signature against the
// machine's trusted roots, hands it to msiexec and ends; the later release is then
// installed in its place. No WebView2 runtime can be had here, so the launcher's own
// commands run through the Windows command harness of the same build.
namespace morvane::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kWindowsCli = fs::path(MORVANE_WINDOWS_PACKAGE_BUILD) / "tools/morvane-cli.exe";

class LauncherSelfUpdateTest : public InstallerTest {
protected:
    void SetUp() override {
        InstallerTest::SetUp();
        if (IsSkipped()) return;
        // The kit's authority vouches for a signer of another name; its second authority
        // stays unknown to this machine.
        machine().trust_root(signing_kit().trust_store);
        m_server.serve_folder("/", site());
        auto installed = install(current_package());
        ASSERT_EQ(installed.exit_code, 0) << installed.out << installed.err;
    }

    fs::path site() const { return sandbox() / "site"; }
    std::string origin() const { return "https://localhost:" + std::to_string(m_server.port()); }
    std::string advice() const { return "Download only from " + origin() + " or contact support."; }

    // The website offers this file as the later release's Windows installer.
    void publish(const fs::path& installer) {
        auto published = run_program(MORVANE_PUBLISH_PATH,
                                     {"--out", site().string(), "launcher", "--installer", installer.string(),
                                      "--version", upgrade_package().version, "--base", origin()});
        ASSERT_EQ(published.exit_code, 0) << published.out << published.err;
    }

    CliRun launcher(const std::string& command, const std::string& arguments) const {
        return machine().run({kWindowsCli.string(), "--website", origin(), "--download-host",
                              "localhost:" + std::to_string(m_server.port()), "--tls-ca",
                              windows_path(m_server.ca_file()), "invoke", command, arguments});
    }

    // What the page does: asks whether an update is there, and hands the answer back.
    CliRun check_and_update() const {
        auto checked = launcher("check_launcher_updates", "{}");
        auto answer = parse_json(checked.out);
        if (checked.exit_code != 0 || !answer.ok() || !answer->contains("ok")) return checked;
        const Json info = (*answer)["ok"];
        EXPECT_EQ(info["updateAvailable"], true) << checked.out;
        return launcher("download_launcher_update", dump_compact(Json::object({{"updateInfo", info}})));
    }

    static std::string failure_of(const CliRun& run) {
        auto answer = parse_json(run.out);
        if (run.exit_code != 1 || !answer.ok() || !answer->contains("error"))
            return "exit " + std::to_string(run.exit_code) + ": " + run.out + run.err;
        return (*answer)["error"].get<std::string>();
    }

    fs::path marker() const { return machine().profile() / ".morvanev2/launcher_applied_version.txt"; }

    // The later release's package signed by someone else, or changed after signing.
    fs::path resigned(const std::string& signer) const {
        const fs::path bare = sandbox() / "unsigned.msi";
        if (!fs::exists(bare)) {
            auto removed = run_program(
                program_path("osslsigncode"),
                {"remove-signature", "-in", upgrade_package().file.string(), "-out", bare.string()});
            EXPECT_EQ(removed.exit_code, 0) << removed.out << removed.err;
        }
        const fs::path kit = signing_kit().folder;
        const fs::path out = sandbox() / (signer + ".msi");
        auto signed_run =
            run_program(program_path("osslsigncode"),
                        {"sign", "-certs", (kit / (signer + ".crt")).string(), "-key",
                         (kit / (signer + ".key")).string(), "-in", bare.string(), "-out", out.string()});
        EXPECT_EQ(signed_run.exit_code, 0) << signed_run.out << signed_run.err;
        return out;
    }

    fs::path tampered() const {
        std::string bytes = read_bytes(upgrade_package().file);
        bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x01);
        const fs::path out = sandbox() / "tampered.msi";
        write_text(out, bytes);
        return out;
    }

    TestServer m_server{Tls::On};
};

// Wine's WinVerifyTrust computes no digest of a Windows Installer package (only of
// programs), so a package changed after signing and published with its own SHA-256 passes
// it here, where Windows answers HashMismatch; here the change is caught on the way, by
// the digest the website's document lists.
TEST_F(LauncherSelfUpdateTest, AnInstallerSignedByAnyoneButThePublisherIsRefusedAndNothingInstalled) {
    const std::string genuine = sha256_hex(read_bytes(upgrade_package().file));
    const fs::path changed = tampered();
    struct Case {
        const char* what;
        fs::path published;
        fs::path served;  // what the website serves in its place, when it differs
        std::string failure;
    } cases[] = {
        {"changed after signing, on the way", upgrade_package().file, changed,
         "Launcher hash mismatch. Expected " + genuine + ", got " + sha256_hex(read_bytes(changed))},
        {"signed under an authority the machine does not trust",
         resigned("impostor"),
         {},
         "Launcher update is not validly signed (BAD-STATUS:UnknownError). Refusing to run it. " + advice()},
        {"signed by another company under a trusted authority",
         resigned("other"),
         {},
         "Launcher update is signed, but not by Morvane \u2014 refusing to run it. " + advice()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        publish(c.published);
        if (!c.served.empty())
            fs::copy_file(
                c.served,
                site() / "download/launcher" / ("morvane-launcher-" + upgrade_package().version + ".msi"),
                fs::copy_options::overwrite_existing);
        EXPECT_EQ(failure_of(check_and_update()), c.failure);
        EXPECT_FALSE(fs::exists(marker()));
    }
    machine().wait_until_idle();
    expect_installed(current_package());
}

TEST_F(LauncherSelfUpdateTest, ThePublishersLaterReleaseIsDownloadedVerifiedAndInstalledInPlace) {
    publish(upgrade_package().file);

    auto updated = check_and_update();
    EXPECT_EQ(updated.exit_code, 0) << updated.out << updated.err;
    EXPECT_EQ(updated.out, "");  // the launcher ends without answering
    EXPECT_EQ(read_text(marker()), upgrade_package().version);
    const std::string log = read_text(machine().profile() / "AppData/Local/MorvaneLauncher/launcher.log");
    EXPECT_NE(
        log.find("Launcher update signature OK: SIGNER:CN=Morvane Launcher Demo Signing, O=Morvane Games, "
                 "C=GB\n"),
        std::string::npos)
        << log;

    // msiexec goes on after the launcher has ended.
    machine().wait_until_idle();
    expect_installed(upgrade_package());
}

}  // namespace
}  // namespace morvane::testing
