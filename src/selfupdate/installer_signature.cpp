#include "selfupdate/installer_signature.h"

#include <cstdio>
#include <string>

#include "core/launcher_log.h"
#include "core/text.h"

namespace morvane {
namespace {

constexpr const char* kPublisher = "Morvane";
constexpr std::uint32_t kOtherSignerExit = 3;

// "exit code: 1"; codes with the top bit set, which on Windows are status values,
// in hexadecimal.
std::string describe_exit(std::uint32_t code) {
    if ((code & 0x80000000u) == 0) return "exit code: " + std::to_string(code);
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", code);
    return std::string("exit code: ") + hex;
}

std::string download_advice(const Settings& settings) {
    return "Download only from " + settings.website_origin + " or contact support.";
}

}  // namespace

Status judge_signature_report(const platform::SignatureReport& report, const Settings& settings,
                              const Folders& folders) {
    const std::string out(trim(lossy_utf8(report.output)));
    if (report.exit_code == 0) {
        // The signer's name comes from the downloaded file's certificate.
        (void)append_launcher_log(folders, "Launcher update signature OK: " + escape_for_log(out));
        return {};
    }
    if (report.output.find("BAD-STATUS") != std::string::npos)
        return make_error("Launcher update is not validly signed (" + out + "). Refusing to run it. " +
                          download_advice(settings));
    if (report.exit_code == kOtherSignerExit)
        return make_error("Launcher update is signed, but not by Morvane \u2014 refusing to run it. " +
                          download_advice(settings));
    return make_error("Could not verify launcher update signature (exit " + describe_exit(report.exit_code) +
                      "): " + out);
}

Status verify_installer_signature(const std::filesystem::path& installer, const Settings& settings,
                                  const Folders& folders) {
    if (!is_valid_utf8(installer.string())) return make_error("Invalid installer path");
    auto report =
        platform::check_authenticode_signature(installer, settings.signature_trust_store, kPublisher);
    if (!report.ok()) return make_error("Failed to verify installer signature: " + report.error());
    return judge_signature_report(*report, settings, folders);
}

}  // namespace morvane
