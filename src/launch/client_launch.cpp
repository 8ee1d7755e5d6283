#include "launch/client_launch.h"

#include <system_error>
#include <utility>

#include "archive/zip_signature.h"
#include "core/launcher_log.h"
#include "core/text.h"
#include "launch/client_command_line.h"
#include "launch/client_process.h"
#include "launch/client_watchers.h"
#include "launch/java_runtime.h"
#include "platform/file_io.h"
#include "platform/process.h"

namespace morvane {
namespace {

bool has_entry(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

// A client that does not look like a Java archive is what a broken download leaves
// behind; removing it makes the next Play download it again.
Status check_client_jar(const std::filesystem::path& jar) {
    if (!has_entry(jar)) return make_error("Client JAR not found. Click Play to download the client first.");
    auto prefix = platform::read_file_prefix(jar, 4);
    if (prefix.ok() && passes_zip_signature(*prefix)) return {};
    std::error_code ignored;
    std::filesystem::remove(jar, ignored);
    return make_error(
        "Client JAR is corrupt (likely a failed download). Click Play to re-download the client.");
}

// The line names the user but never carries the password; the name is the player's
// own text, so it is escaped like any text from elsewhere.
void log_launch(const Folders& folders, const std::string& username, size_t argument_count,
                const std::string& java, const std::filesystem::path& launch_log) {
    (void)append_launcher_log(folders, "Launching client for user '" + escape_for_log(username) + "' with " +
                                           std::to_string(argument_count) + " args (java=" + java +
                                           ", log=" + launch_log.string() + ")");
}

}  // namespace

std::filesystem::path client_folder(const Folders& folders) {
    std::error_code error;
    std::filesystem::path folder = folders.local_launcher_dir();
    std::filesystem::path absolute = std::filesystem::absolute(folder, error);
    return error ? folder : absolute;
}

Status launch_client(const Folders& folders, const std::string& username, const std::string& password) {
    std::filesystem::path folder = client_folder(folders);
    std::filesystem::path jar = folder / "client.jar";
    MORVANE_TRY_STATUS(check_client_jar(jar));
    std::string java = find_java_runtime();
    auto arguments = client_arguments(username, password, platform::path_for_programs(jar).string(),
                                      LoginArguments::WhenUsernameGiven);
    std::filesystem::path launch_log = folder / "client-launch.log";
    log_launch(folders, username, arguments.size(), java, launch_log);
    auto started = start_client(java, arguments, folder, ClientStreams::Watched);
    if (!started.ok()) return make_error("Failed to launch client with " + java + ": " + started.error());
    platform::Process process = std::move(started).value();
    start_stderr_copier(folders, launch_log, process.take_stderr());
    start_early_exit_watch(folders, std::move(process));
    return {};
}

CommandAnswer launch_client_command(const CommandCall& call, const CommandContext& context) {
    auto username = MORVANE_TRY(call.argument<std::string>("username"));
    auto password = MORVANE_TRY(call.argument<std::string>("password"));
    MORVANE_TRY_STATUS(launch_client(context.folders, username, password));
    return Json(nullptr);
}

}  // namespace morvane
