#include "selfupdate/package_system_update.h"

#include <filesystem>
#include <string>
#include <vector>

#include "core/launcher_log.h"
#include "core/text.h"
#include "platform/process.h"

namespace morvane {
namespace {

// Named by its full path: pkexec would otherwise look it up in the player's PATH and
// run whatever it found there as root.
constexpr const char* kAptGet = "/usr/bin/apt-get";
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

Status judge_exit(const platform::ExitStatus& status, const Settings& settings) {
    if (status.code == 0) return {};
    if (status.code == kPkexecNotAuthorized || status.code == kPkexecNoAuthentication)
        return not_installed("permission to install it was not given", settings);
    if (status.code)
        return not_installed("apt-get ended with exit code " + std::to_string(*status.code), settings);
    return not_installed("apt-get was ended by signal " + std::to_string(status.signal.value_or(0)),
                         settings);
}

}  // namespace

bool updates_through_package_system(const Settings& settings) {
    return settings.launcher_platform == "linux";
}

Status install_through_package_system(const LauncherUpdateInfo& info, const CommandContext& context) {
    const Settings& settings = context.settings;
    auto pkexec = platform::find_program("pkexec");
    if (!pkexec) return cannot_install("pkexec was not found", settings);
    if (!std::filesystem::exists(kAptGet)) return cannot_install("apt-get was not found", settings);

    platform::ProcessSpawnOptions options;
    options.program = *pkexec;
    options.arguments = {kAptGet, "install", "--only-upgrade", settings.launcher_package};
    // Nothing may answer apt's questions for the player: a question it would ask, such
    // as whether to install further packages, ends it instead.
    options.stdin_mode = platform::StreamMode::Null;
    // apt's own report of a failure stays on the error stream; its progress is noise.
    options.stdout_mode = platform::StreamMode::Null;
    (void)append_launcher_log(context.folders, "Launcher update " + escape_for_log(info.latest_version) +
                                                   " handed to the package system: pkexec " + kAptGet +
                                                   " install --only-upgrade " + settings.launcher_package);
    auto started = platform::spawn_process(options);
    if (!started.ok()) return cannot_install("pkexec could not be started: " + started.error(), settings);
    return judge_exit(started->wait(), settings);
}

}  // namespace morvane
