#include "selfupdate/launcher_update_install.h"

#include <system_error>

#include "core/launcher_log.h"
#include "core/text.h"
#include "download/download.h"
#include "download/payload.h"
#include "platform/partial_file.h"
#include "platform/private_folder.h"
#include "platform/process.h"
#include "platform/system_error.h"
#include "selfupdate/applied_version_marker.h"
#include "selfupdate/installer_file_name.h"
#include "selfupdate/installer_signature.h"
#include "selfupdate/package_system_update.h"
#include "trust/document_trust.h"

namespace morvane {
namespace {

// Ten minutes, for a client made just for this download.
constexpr std::uint64_t kDownloadTimeoutSeconds = 600;
constexpr const char* kDownloadLabel = "Downloading launcher update...";
constexpr const char* kUpdateFolder = "morvane-launcher-update";

Status check_download_url(const LauncherUpdateInfo& info, const Settings& settings) {
    // The functions that follow dereference the address without testing it, so this check has to
    // run before them.
    if (!info.download_url) return make_error("No launcher download URL provided");
    // The record comes back from the page as a command argument, so the address is judged again
    // here and not taken over from the update check.
    if (!is_launcher_installer_url(*info.download_url, settings.download_hosts))
        return make_error("Launcher download URL is invalid or points at a JAR, not a desktop installer");
    return {};
}

// The first address passed the allowed-host test; every address a redirect leads to
// must pass it too, or the chain could end anywhere.
RedirectCheck allowed_hosts_only(const Settings& settings) {
    // The host list is captured by reference, so the settings must outlive the returned function.
    // In download_installer they belong to the command context, which lasts longer than the
    // download.
    return [&hosts = settings.download_hosts](const std::string& target) -> Status {
        if (is_on_allowed_download_host(target, hosts)) return {};
        return make_error("Refused to follow a redirect to a host that is not allowed: " + target);
    };
}

// The system's temporary folder is shared with other users here, so the update folder
// must be the user's alone before an installer is written, checked and started there.
Result<platform::PartialFile> start_installer_file(const LauncherUpdateInfo& info, const Folders& folders) {
    auto folder = platform::user_private_folder(folders.temp_dir(), kUpdateFolder);
    if (!folder.ok()) return make_error("Failed to create temp dir: " + folder.error());
    const auto name = installer_file_name(info.latest_version, installer_extension(*info.download_url));
    auto file = platform::PartialFile::create(*folder, name);
    if (!file.ok()) return make_error("Failed to save launcher update: " + file.error());
    return file;
}

Result<DownloadedFile> download_installer(const LauncherUpdateInfo& info, const CommandContext& context) {
    auto file = MORVANE_TRY(start_installer_file(info, context.folders));
    auto client = MORVANE_TRY(new_http_client(kDownloadTimeoutSeconds, context.settings));
    auto trust = DocumentTrust::for_address(client, context.settings, context.folders, *info.download_url);
    if (!trust.ok()) return make_error("Download failed: " + trust.error());
    const DownloadRequest request{.url = trust->fetch_address(),
                                  .label = kDownloadLabel,
                                  .expected_size = trust->is_signed() ? trust->signed_length() : info.size,
                                  .kind = PayloadKind::LauncherInstaller,
                                  .unsized_ceiling = context.settings.download_ceilings.installer,
                                  .redirect_check = allowed_hosts_only(context.settings),
                                  .save_failure = "Failed to save launcher update: "};
    auto download = MORVANE_TRY(download_to_file(context.events.get(), client, request, std::move(file)));
    if (auto vouched = trust->check_digest(download.size, download.sha256); !vouched.ok())
        return make_error("Download failed: " + vouched.error());
    return download;
}

// The published digest is compared as given, untrimmed, with letters in either case.
Status check_digest(const LauncherUpdateInfo& info, const std::string& computed) {
    // An absent or empty digest is no failure here; the signature check still follows.
    if (!info.hash || info.hash->empty()) return {};
    // Only the published side is lowered, so the computed digest has to be lower case already. A
    // published digest with a trailing blank fails on its length.
    if (info.hash->size() == computed.size() && to_ascii_lower(*info.hash) == computed) return {};
    return make_error("Launcher hash mismatch. Expected " + *info.hash + ", got " + computed);
}

// Renamed into place, so whatever stood at the name, a link included, is replaced,
// never written through.
Result<SavedInstaller> save_installer(DownloadedFile& download) {
    const auto installer = download.file.target();
    auto committed = download.file.commit();
    if (!committed.ok()) return make_error("Failed to save launcher update: " + committed.error());
    auto held = platform::hold_file(installer);
    if (!held.ok()) return make_error("Failed to save launcher update: " + held.error());
    auto identity = platform::identify_file(installer);
    if (!identity.ok()) return make_error("Failed to save launcher update: " + identity.error());
    return SavedInstaller{installer, *identity, std::move(held).value()};
}

// Only the user can reach the update folder, yet the file started must be the very
// one whose signature passed, not one put in its place since.
Status unchanged_since_check(const SavedInstaller& installer) {
    auto now = platform::identify_file(installer.path);
    // A file that can no longer be identified counts as changed.
    if (now.ok() && *now == installer.identity) return {};
    return make_error("the installer changed after its signature was checked");
}

// With all three streams set to null, the installer does not depend on streams of a launcher that
// is about to end.
platform::ProcessSpawnOptions detached(std::filesystem::path program, std::vector<std::string> arguments) {
    platform::ProcessSpawnOptions options;
    options.program = std::move(program);
    options.arguments = std::move(arguments);
    options.stdin_mode = platform::StreamMode::Null;
    options.stdout_mode = platform::StreamMode::Null;
    options.stderr_mode = platform::StreamMode::Null;
    // The installer outlives the launcher, which ends right after starting it.
    options.session = platform::SessionMode::Own;
    return options;
}

Status start_msi(const SavedInstaller& installer) {
    constexpr const char* kFailure = "Failed to start MSI installer: ";
    auto msiexec = platform::find_program("msiexec");
    if (!msiexec)
        return make_error(kFailure + platform::system_error_text(
                                         std::make_error_code(std::errc::no_such_file_or_directory)));
    if (auto same = unchanged_since_check(installer); !same.ok()) return make_error(kFailure + same.error());
    auto options = detached(*msiexec, {"/i", installer.path.string(), "/passive", "/norestart"});
    // msiexec opens the package itself once it runs, by which time the launcher may be
    // gone; the inherited handle keeps the file as checked until then.
    options.held_files = {&installer.held};
    auto started = platform::spawn_process(options);
    if (!started.ok()) return make_error(kFailure + started.error());
    return {};
}

}  // namespace

// The digest is compared before the rename, so a damaged download never gets the installer's name.
// The signature is checked after it, on the very path that will be started.
Result<SavedInstaller> fetch_verified_installer(const LauncherUpdateInfo& info,
                                                const CommandContext& context) {
    MORVANE_TRY_STATUS(check_download_url(info, context.settings));
    auto download = MORVANE_TRY(download_installer(info, context));
    MORVANE_TRY_STATUS(check_digest(info, download.sha256));
    auto installer = MORVANE_TRY(save_installer(download));
    if (auto verified = verify_installer_signature(installer.path, context.settings, context.folders);
        !verified.ok()) {
        // A refused installer is of no use to anyone, and must not lie there to be started by hand.
        std::error_code ignored;
        // A failed removal is ignored so that the caller still gets the reason for the refusal.
        std::filesystem::remove(installer.path, ignored);
        return std::move(verified).take_error();
    }
    (void)append_launcher_log(context.folders, "Launcher update " + escape_for_log(info.latest_version) +
                                                   " downloaded to " +
                                                   escape_for_log(installer.path.string()));
    return installer;
}

Status start_installer(const SavedInstaller& installer) {
    constexpr const char* kFailure = "Failed to start launcher installer: ";
    if (installer.path.extension() == ".msi") return start_msi(installer);
    if (auto same = unchanged_since_check(installer); !same.ok()) return make_error(kFailure + same.error());
    auto options = detached(installer.path, {"/S"});
    options.held_files = {&installer.held};
    auto started = platform::spawn_process(options);
    if (!started.ok()) return make_error(kFailure + started.error());
    return {};
}

CommandAnswer download_launcher_update_command(const CommandCall& call, const CommandContext& context) {
    const auto info = MORVANE_TRY(call.argument<LauncherUpdateInfo>("updateInfo"));
    // This route does not go through fetch_verified_installer, so it makes the address test
    // itself.
    if (updates_through_package_system(context.settings)) {
        MORVANE_TRY_STATUS(check_download_url(info, context.settings));
        MORVANE_TRY_STATUS(install_through_package_system(info, context));
        write_applied_version(context.folders, info.latest_version);
        platform::exit_process(0);
    }
    const auto installer = MORVANE_TRY(fetch_verified_installer(info, context));
    MORVANE_TRY_STATUS(start_installer(installer));
    // Written after the start, because a marker left by a failed start would hold back the next
    // offer for 15 minutes. It has to come before the exit, which does not return.
    write_applied_version(context.folders, info.latest_version);
    platform::exit_process(0);
}

}  // namespace morvane
