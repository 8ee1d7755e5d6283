#include "launch/quick_play.h"

#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

#include "core/launcher_log.h"
#include "core/text.h"
#include "launch/client_command_line.h"
#include "launch/client_launch.h"
#include "launch/client_process.h"
#include "launch/java_runtime.h"
#include "platform/process.h"

namespace morvane {
namespace {

// Gives each client time to take its place before the next one starts.
constexpr auto kPauseBetweenStarts = std::chrono::milliseconds(500);

Status start_one(const Folders& folders, const QuickPlayCredentials& entry, size_t position,
                 const std::string& java, const std::filesystem::path& folder) {
    std::string jar = platform::path_for_programs(folder / "client.jar").string();
    auto arguments = client_arguments(entry.username, entry.password, jar, LoginArguments::Always);
    (void)append_launcher_log(folders, "Quick Play launching client " + std::to_string(position) +
                                           " for user '" + escape_for_log(entry.username) + "'");
    // The process is let go at once: Quick Play keeps no watch on its clients.
    auto started = start_client(java, arguments, folder, ClientStreams::Inherited);
    if (!started.ok())
        return make_error("Failed to launch client " + std::to_string(position) + " for " + entry.username +
                          " with " + java + ": " + started.error());
    return {};
}

}  // namespace

Status read_value(const Json& value, QuickPlayCredentials& target) {
    return RecordReader("QuickPlayCredentials", PositionalForm::Accepted)
        .required("username", target.username)
        .required("password", target.password)
        .read(value);
}

Status launch_quick_play(const Folders& folders, const std::vector<QuickPlayCredentials>& credentials) {
    std::filesystem::path folder = client_folder(folders);
    std::error_code error;
    if (!std::filesystem::exists(folder / "client.jar", error)) return make_error("Client JAR not found");
    if (credentials.empty()) return make_error("No characters provided for Quick Play");
    std::string java = find_java_runtime();
    for (size_t index = 0; index < credentials.size(); ++index) {
        if (index > 0) std::this_thread::sleep_for(kPauseBetweenStarts);
        MORVANE_TRY_STATUS(start_one(folders, credentials[index], index + 1, java, folder));
    }
    return {};
}

CommandAnswer launch_quick_play_command(const CommandCall& call, const CommandContext& context) {
    auto credentials = MORVANE_TRY(call.argument<std::vector<QuickPlayCredentials>>("credentials"));
    MORVANE_TRY_STATUS(launch_quick_play(context.folders, credentials));
    return Json(nullptr);
}

}  // namespace morvane
