/*
 * Decides whether a saved installer may be run, turning the result of the platform's Authenticode
 * check into success or a failure text. A run can end in three ways: the check could not be made,
 * the verifier broke down, or it gave a verdict on the file. Only a verdict with a valid status
 * and a signer subject naming the publisher passes, and the other routes return an error.
 */
#include "selfupdate/installer_signature.h"

#include <cstdio>
#include <string>
#include <variant>

#include "core/launcher_log.h"
#include "core/text.h"

namespace morvane {
namespace {

constexpr const char* kPublisher = "Morvane";

// "exit code: 1"; codes with the top bit set, which on Windows are status values,
// in hexadecimal.
std::string describe_exit(std::uint32_t code) {
    // Code 5 reads "exit code: 5", while 0x80070005 reads "exit code: 0x80070005". The longest
    // hexadecimal text takes 11 bytes with its terminator, so the buffer of 16 holds it.
    if ((code & 0x80000000u) == 0) return "exit code: " + std::to_string(code);
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", code);
    return std::string("exit code: ") + hex;
}

std::string download_advice(const Settings& settings) {
    return "Download only from " + settings.website_origin + " or contact support.";
}

// The names Windows gives the statuses, as the failure text shows them.
const char* status_name(platform::SignatureStatus status) {
    switch (status) {
        case platform::SignatureStatus::Valid:
            return "Valid";
        case platform::SignatureStatus::NotSigned:
            return "NotSigned";
        case platform::SignatureStatus::HashMismatch:
            return "HashMismatch";
        case platform::SignatureStatus::NotSupportedFileFormat:
            return "NotSupportedFileFormat";
        case platform::SignatureStatus::UnknownError:
            // Leaves the switch for the return below it, which also answers a value outside the
            // enumeration.
            break;
    }
    return "UnknownError";
}

bool names_publisher(std::string_view subject) {
    return to_ascii_lower(subject).find(to_ascii_lower(kPublisher)) != std::string::npos;
}

Status judge_verdict(const platform::SignatureVerdict& verdict, const Settings& settings,
                     const Folders& folders) {
    // The status is judged before the subject, because a name in a certificate proves nothing
    // while the signature itself does not hold.
    if (verdict.status != platform::SignatureStatus::Valid)
        return make_error(std::string("Launcher update is not validly signed (BAD-STATUS:") +
                          status_name(verdict.status) + "). Refusing to run it. " +
                          download_advice(settings));
    if (!names_publisher(verdict.signer_subject))
        return make_error("Launcher update is signed, but not by Morvane \u2014 refusing to run it. " +
                          download_advice(settings));
    // The signer's name comes from the downloaded file's certificate.
    const std::string signer(trim(lossy_utf8("SIGNER:" + verdict.signer_subject)));
    (void)append_launcher_log(folders, "Launcher update signature OK: " + escape_for_log(signer));
    return {};
}

}  // namespace

Status judge_signature_outcome(const platform::SignatureOutcome& outcome, const Settings& settings,
                               const Folders& folders) {
    // A breakdown carries no verdict on the file, so it is kept apart from a bad signature in the
    // text but refuses the installer just the same.
    if (const auto* verdict = std::get_if<platform::SignatureVerdict>(&outcome))
        return judge_verdict(*verdict, settings, folders);
    const auto& breakdown = std::get<platform::VerifierBreakdown>(outcome);
    return make_error("Could not verify launcher update signature (exit " +
                      describe_exit(breakdown.exit_code) +
                      "): " + std::string(trim(lossy_utf8(breakdown.output))));
}

Status verify_installer_signature(const std::filesystem::path& installer, const Settings& settings,
                                  const Folders& folders) {
    // A path that is not valid UTF-8 is refused before the platform check is asked about it.
    if (!is_valid_utf8(installer.string())) return make_error("Invalid installer path");
    auto outcome = platform::check_authenticode_signature(installer, settings.signature_trust_store);
    if (!outcome.ok()) return make_error("Failed to verify installer signature: " + outcome.error());
    return judge_signature_outcome(*outcome, settings, folders);
}

}  // namespace morvane
