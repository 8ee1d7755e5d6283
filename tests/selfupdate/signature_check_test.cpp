#include "platform/signature_check.h"

#include <gtest/gtest.h>

#include "selfupdate/installer_signature.h"
#include "signing_kit.h"
#include "support/sandbox.h"

namespace morvane {
namespace {

using platform::SignatureStatus;
using platform::SignatureVerdict;
using platform::VerifierBreakdown;
using testing::signing_kit;

// The verdict a check came to. The verifier never breaks down here; if it did, the
// subject given back would match no case.
SignatureVerdict verdict_of(const Result<platform::SignatureOutcome>& outcome) {
    if (!outcome.ok() || !std::holds_alternative<SignatureVerdict>(*outcome))
        return {SignatureStatus::UnknownError, "no verdict"};
    return std::get<SignatureVerdict>(*outcome);
}

TEST(SignatureCheckTest, TellsTheStatusAndTheSigner) {
    const auto& kit = signing_kit();
    struct Case {
        const char* what;
        std::filesystem::path file;
        SignatureStatus status;
        std::string signer_subject;
    } cases[] = {
        {"unsigned", kit.unsigned_exe, SignatureStatus::NotSigned, ""},
        {"changed after signing", kit.tampered_exe, SignatureStatus::HashMismatch, ""},
        {"chain not trusted", kit.stranger_exe, SignatureStatus::UnknownError, ""},
        // Issued by an authority named Morvane: the signer's own subject is told, not the issuer's.
        {"other signer", kit.other_exe, SignatureStatus::Valid, "/O=Other Games Ltd/CN=Other Games Release"},
        {"publisher", kit.publisher_exe, SignatureStatus::Valid,
         "/C=GB/O=morvane games/CN=Launcher Release Signing"},
        {"publisher's installer package", kit.publisher_msi, SignatureStatus::Valid,
         "/C=GB/O=morvane games/CN=Launcher Release Signing"},
        {"not a signable file", kit.trust_store, SignatureStatus::NotSupportedFileFormat, ""},
    };
    for (const auto& c : cases) {
        auto outcome = platform::check_authenticode_signature(c.file, kit.trust_store.string());
        ASSERT_TRUE(outcome.ok()) << c.what << ": " << outcome.error();
        const SignatureVerdict verdict = verdict_of(outcome);
        EXPECT_EQ(verdict.status, c.status) << c.what;
        EXPECT_EQ(verdict.signer_subject, c.signer_subject) << c.what;
    }
}

TEST(SignatureCheckTest, WithoutATestTrustStoreTheSystemStoreRefusesTheThrowAwayAuthority) {
    auto outcome = platform::check_authenticode_signature(signing_kit().publisher_exe, "");
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    const SignatureVerdict verdict = verdict_of(outcome);
    EXPECT_EQ(verdict.status, SignatureStatus::UnknownError);
    EXPECT_EQ(verdict.signer_subject, "");
}

class SignatureVerdictTest : public testing::SandboxedTest {};

TEST_F(SignatureVerdictTest, TurnsEachOutcomeIntoThePassOrTheRefusalText) {
    Settings settings;
    settings.website_origin = "https://morvane.example";
    const std::string advice = "Download only from https://morvane.example or contact support.";
    const std::string not_valid = "Launcher update is not validly signed (BAD-STATUS:";
    const std::string refusal = "). Refusing to run it. " + advice;
    struct Case {
        const char* what;
        platform::SignatureOutcome outcome;
        std::string failure;  // empty: passes
    } cases[] = {
        {"publisher", SignatureVerdict{SignatureStatus::Valid, "CN=Morvane\r\n"}, ""},
        {"publisher's name in other case", SignatureVerdict{SignatureStatus::Valid, "O=morvane games"}, ""},
        {"unsigned", SignatureVerdict{SignatureStatus::NotSigned, ""}, not_valid + "NotSigned" + refusal},
        {"changed", SignatureVerdict{SignatureStatus::HashMismatch, ""},
         not_valid + "HashMismatch" + refusal},
        {"not signable", SignatureVerdict{SignatureStatus::NotSupportedFileFormat, ""},
         not_valid + "NotSupportedFileFormat" + refusal},
        {"other signer", SignatureVerdict{SignatureStatus::Valid, "CN=Other"},
         "Launcher update is signed, but not by Morvane \u2014 refusing to run it. " + advice},
        // A signature that is not valid is refused whoever it names.
        {"invalid, naming the publisher", SignatureVerdict{SignatureStatus::UnknownError, "CN=Morvane"},
         not_valid + "UnknownError" + refusal},
        {"verifier failed", VerifierBreakdown{1, " something broke \n"},
         "Could not verify launcher update signature (exit exit code: 1): something broke"},
        {"verifier crashed", VerifierBreakdown{0xC0000005u, "\xFF"},
         "Could not verify launcher update signature (exit exit code: 0xc0000005): \uFFFD"},
    };
    for (const auto& c : cases) {
        auto judged = judge_signature_outcome(c.outcome, settings, folders());
        EXPECT_EQ(judged.ok() ? "" : judged.error(), c.failure) << c.what;
    }
    EXPECT_EQ(testing::read_text(local_dir() / "launcher.log"),
              "Launcher update signature OK: SIGNER:CN=Morvane\n"
              "Launcher update signature OK: SIGNER:O=morvane games\n");
}

TEST_F(SignatureVerdictTest, RefusesAnInstallerPathThatIsNotText) {
    Settings settings;
    auto verdict = verify_installer_signature(sandbox() / "bad\xFFname.exe", settings, folders());
    ASSERT_FALSE(verdict.ok());
    EXPECT_EQ(verdict.error(), "Invalid installer path");
}

}  // namespace
}  // namespace morvane
