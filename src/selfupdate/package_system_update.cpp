#include "selfupdate/package_system_update.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/launcher_log.h"
#include "core/text.h"
#include "platform/process.h"
#include "selfupdate/launcher_version.h"

namespace morvane {
namespace {

// Named by full path, never looked up in the player's PATH.
constexpr const char* kAptCache = "/usr/bin/apt-cache";
constexpr const char* kDpkgQuery = "/usr/bin/dpkg-query";
// pkexec's own exit codes: the player dismissed the prompt or was not authorised (126),
// or no one could be asked (127).
constexpr int kPkexecNotAuthorized = 126;
constexpr int kPkexecNoAuthentication = 127;

std::string manual_advice(const Settings& settings) {
    return "To update it yourself, run: sudo apt-get update && sudo apt-get install --only-upgrade " +
           settings.launcher_package;
}

Error cannot_install(const std::string& cause, const Settings& settings) {
    return make_error("Cannot install the launcher update: " + cause + ". " + manual_advice(settings));
}

Error not_installed(const std::string& cause, const Settings& settings) {
    return make_error("The launcher update was not installed: " + cause + ". " + manual_advice(settings));
}

struct HelperTexts {
    const char* permission;  // what the player was asked to allow
    const char* program;     // what ended with a failure
};
constexpr HelperTexts kRefreshTexts{"refresh the launcher's package source", "refreshing its package source"};
constexpr HelperTexts kUpgradeTexts{"install it", "apt-get"};

// The helper's answer: run through pkexec, whose own codes say the player declined.
Status judge_helper(const platform::ExitStatus& status, const HelperTexts& texts, const Settings& settings) {
    if (status.code == 0) return {};
    if (status.code == kPkexecNotAuthorized || status.code == kPkexecNoAuthentication)
        return not_installed("permission to " + std::string(texts.permission) + " was not given", settings);
    if (status.code)
        return not_installed(
            std::string(texts.program) + " ended with exit code " + std::to_string(*status.code), settings);
    return not_installed(
        std::string(texts.program) + " was ended by signal " + std::to_string(status.signal.value_or(0)),
        settings);
}

// Runs one of the package's helpers as root. Nothing may answer apt's questions for the
// player: a question it would ask, such as whether to install further packages, ends it.
Result<platform::ExitStatus> run_helper(const std::filesystem::path& pkexec,
                                        const std::filesystem::path& helper) {
    platform::ProcessSpawnOptions options;
    options.program = pkexec;
    options.arguments = {helper.string()};
    options.stdin_mode = platform::StreamMode::Null;
    // apt's own report of a failure stays on the error stream; its progress is noise.
    options.stdout_mode = platform::StreamMode::Null;
    auto started = MORVANE_TRY(platform::spawn_process(options));
    return started.wait();
}

// What a program prints, or nothing when it cannot be run or fails.
std::optional<std::string> output_of(const std::string& program, std::vector<std::string> arguments) {
    platform::ProcessSpawnOptions options;
    options.program = program;
    options.arguments = std::move(arguments);
    options.stdout_mode = platform::StreamMode::Pipe;
    options.stderr_mode = platform::StreamMode::Null;
    auto started = platform::spawn_process(options);
    if (!started.ok()) return std::nullopt;
    auto out = started->take_stdout();
    std::string text;
    char buffer[4096];
    for (;;) {
        auto count = platform::read_stream(out, buffer, sizeof buffer);
        if (!count.ok() || *count == 0) break;
        text.append(buffer, *count);
    }
    if (started->wait().code != 0) return std::nullopt;
    return text;
}

// A Debian version's epoch ("1:") says nothing the launcher's version numbers hold.
bool reaches(std::string_view debian_version, std::string_view wanted) {
    const auto epoch = debian_version.find(':');
    if (epoch != std::string_view::npos) debian_version.remove_prefix(epoch + 1);
    return !is_newer_version(wanted, debian_version);
}

// Whether apt's lists, as the refresh left them, hold the version or a later one: the
// "Version:" field of each record apt-cache shows, whatever the locale's language.
bool published_in_lists(const Settings& settings, std::string_view wanted) {
    auto records = output_of(kAptCache, {"show", settings.launcher_package});
    if (!records) return false;
    for (std::string_view rest = *records; !rest.empty();) {
        const auto end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (line.starts_with("Version: ") && reaches(trim(line.substr(9)), wanted)) return true;
    }
    return false;
}

// dpkg's record of the installed package: the one judge of whether an upgrade happened.
std::string installed_version(const Settings& settings) {
    return std::string(
        trim(output_of(kDpkgQuery, {"-W", "-f=${Version}", settings.launcher_package}).value_or("")));
}

}  // namespace

bool updates_through_package_system(const Settings& settings) {
    return settings.launcher_platform == "linux";
}

Status install_through_package_system(const LauncherUpdateInfo& info, const CommandContext& context) {
    const Settings& settings = context.settings;
    auto pkexec = platform::find_program("pkexec");
    if (!pkexec) return cannot_install("pkexec was not found", settings);
    const std::filesystem::path helpers(settings.package_helpers);
    for (const char* helper : {"refresh-source", "upgrade"})
        if (!std::filesystem::exists(helpers / helper))
            return cannot_install((helpers / helper).string() + " was not found", settings);

    // The lists may be older than the website's news: the launcher's own source is read
    // afresh first, which polkit allows without a password, so that the player is asked
    // for one only when the version is there to be installed.
    auto refreshed = run_helper(*pkexec, helpers / "refresh-source");
    if (!refreshed.ok()) return cannot_install("pkexec could not be started: " + refreshed.error(), settings);
    MORVANE_TRY_STATUS(judge_helper(*refreshed, kRefreshTexts, settings));
    if (!published_in_lists(settings, info.latest_version))
        return make_error("The launcher update was not installed: version " + info.latest_version +
                          " is not in the package repository yet");

    (void)append_launcher_log(context.folders, "Launcher update " + escape_for_log(info.latest_version) +
                                                   " handed to the package system: pkexec " +
                                                   (helpers / "upgrade").string());
    auto upgraded = run_helper(*pkexec, helpers / "upgrade");
    if (!upgraded.ok()) return cannot_install("pkexec could not be started: " + upgraded.error(), settings);
    MORVANE_TRY_STATUS(judge_helper(*upgraded, kUpgradeTexts, settings));
    // apt answers 0 when it had nothing to do as well.
    const std::string installed = installed_version(settings);
    if (!reaches(installed, info.latest_version))
        return not_installed(
            "apt-get upgraded nothing (" + settings.launcher_package + " " +
                (installed.empty() ? std::string("is not installed") : installed + " is installed") + ")",
            settings);
    return {};
}

}  // namespace morvane
