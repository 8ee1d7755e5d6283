#include "platform/signature_check.h"

#include <gtest/gtest.h>

#include "selfupdate/installer_signature.h"
#include "signing_kit.h"
#include "support/sandbox.h"

namespace morvane {
namespace {

using testing::signing_kit;

TEST(SignatureCheckTest, ReportsLikeTheSignatureScript) {
    const auto& kit = signing_kit();
    struct Case {
        const char* what;
        std::filesystem::path file;
        std::uint32_t exit_code;
        std::string output;
    } cases[] = {
        {"unsigned", kit.unsigned_exe, 2, "BAD-STATUS:NotSigned"},
        {"changed after signing", kit.tampered_exe, 2, "BAD-STATUS:HashMismatch"},
        {"chain not trusted", kit.stranger_exe, 2, "BAD-STATUS:UnknownError"},
        // Issued by an authority named Morvane: the signer's own subject decides.
        {"other signer", kit.other_exe, 3, "SIGNER:/O=Other Games Ltd/CN=Other Games Release"},
        {"publisher, name in other case", kit.publisher_exe, 0,
         "SIGNER:/C=GB/O=morvane games/CN=Launcher Release Signing"},
        {"publisher's installer package", kit.publisher_msi, 0,
         "SIGNER:/C=GB/O=morvane games/CN=Launcher Release Signing"},
        {"not a signable file", kit.trust_store, 2, "BAD-STATUS:NotSupportedFileFormat"},
    };
    for (const auto& c : cases) {
        auto report = platform::check_authenticode_signature(c.file, kit.trust_store.string(), "Morvane");
        ASSERT_TRUE(report.ok()) << c.what << ": " << report.error();
        EXPECT_EQ(report->exit_code, c.exit_code) << c.what;
        EXPECT_EQ(report->output, c.output) << c.what;
    }
}

TEST(SignatureCheckTest, WithoutATestTrustStoreTheSystemStoreRefusesTheThrowAwayAuthority) {
    auto report = platform::check_authenticode_signature(signing_kit().publisher_exe, "", "Morvane");
    ASSERT_TRUE(report.ok()) << report.error();
    EXPECT_EQ(report->exit_code, 2u);
    EXPECT_EQ(report->output, "BAD-STATUS:UnknownError");
}

class SignatureVerdictTest : public testing::SandboxedTest {};

TEST_F(SignatureVerdictTest, TurnsEachReportIntoThePassOrTheRefusalText) {
    Settings settings;
    settings.website_origin = "https://morvane.example";
    const std::string advice = "Download only from https://morvane.example or contact support.";
    struct Case {
        platform::SignatureReport report;
        std::string failure;  // empty: passes
    } cases[] = {
        {{0, "SIGNER:CN=Morvane\r\n"}, ""},
        {{2, "BAD-STATUS:NotSigned\n"},
         "Launcher update is not validly signed (BAD-STATUS:NotSigned). Refusing to run it. " + advice},
        {{3, "SIGNER:CN=Other\n"},
         "Launcher update is signed, but not by Morvane \u2014 refusing to run it. " + advice},
        // The status line wins over the exit code.
        {{3, "BAD-STATUS:UnknownError"},
         "Launcher update is not validly signed (BAD-STATUS:UnknownError). Refusing to run it. " + advice},
        {{1, " something broke \n"},
         "Could not verify launcher update signature (exit exit code: 1): something broke"},
        {{0xC0000005u, "\xFF"},
         "Could not verify launcher update signature (exit exit code: 0xc0000005): \uFFFD"},
    };
    for (const auto& c : cases) {
        auto verdict = judge_signature_report(c.report, settings, folders());
        EXPECT_EQ(verdict.ok() ? "" : verdict.error(), c.failure) << c.report.output;
    }
    EXPECT_EQ(testing::read_text(local_dir() / "launcher.log"),
              "Launcher update signature OK: SIGNER:CN=Morvane\n");
}

TEST_F(SignatureVerdictTest, RefusesAnInstallerPathThatIsNotText) {
    Settings settings;
    auto verdict = verify_installer_signature(sandbox() / "bad\xFFname.exe", settings, folders());
    ASSERT_FALSE(verdict.ok());
    EXPECT_EQ(verdict.error(), "Invalid installer path");
}

}  // namespace
}  // namespace morvane
