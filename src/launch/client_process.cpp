#include "launch/client_process.h"

#include <system_error>

#include "launch/java_argument_file.h"
#include "platform/system_error.h"

namespace morvane {
namespace {

Result<std::filesystem::path> runtime_program(const std::string& java) {
    // A path found in the launcher's folders is started as it is; a bare name is looked up.
    const std::filesystem::path path(std::u8string(java.begin(), java.end()));
    if (path.has_parent_path()) return path;
    auto found = platform::find_program(java);
    if (!found)
        return make_error(
            platform::system_error_text(std::make_error_code(std::errc::no_such_file_or_directory)));
    return *found;
}

}  // namespace

Result<platform::Process> start_client(const std::string& java, const std::vector<std::string>& arguments,
                                       const std::filesystem::path& working_folder, ClientStreams streams) {
    platform::ProcessSpawnOptions options;
    options.program = MORVANE_TRY(runtime_program(java));
    // The command line of every process is readable by every local user, and these
    // arguments carry the password; the runtime reads them from a private file instead.
    options.arguments = {"@" + platform::private_file_path()};
    options.private_file = java_argument_file(arguments);
    options.working_directory = working_folder;
    options.session = platform::SessionMode::Own;
    bool watched = streams == ClientStreams::Watched;
    options.stdin_mode = watched ? platform::StreamMode::Null : platform::StreamMode::Inherit;
    options.stdout_mode = watched ? platform::StreamMode::Null : platform::StreamMode::Inherit;
    options.stderr_mode = watched ? platform::StreamMode::Pipe : platform::StreamMode::Inherit;
    return platform::spawn_process(options);
}

}  // namespace morvane
