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

// Each argument in the bytes the runtime decodes as it, quoted only then: the quoting's
// escapes are ASCII, and a double-byte code page may hold a backslash's byte inside a
// character, which the escaping must see as the runtime will.
Result<std::string> runtime_argument_file(const std::vector<std::string>& arguments) {
    std::vector<std::string> encoded;
    encoded.reserve(arguments.size());
    for (const std::string& argument : arguments) {
        auto bytes = platform::program_text(argument);
        if (!bytes.ok())
            return make_error(bytes.error() + " of the username, the password or the client's path");
        encoded.push_back(std::move(bytes).value());
    }
    return java_argument_file(encoded);
}

}  // namespace

Result<platform::Process> start_client(const std::string& java, const std::vector<std::string>& arguments,
                                       const std::filesystem::path& working_folder, ClientStreams streams) {
    platform::ProcessSpawnOptions options;
    options.program = MORVANE_TRY(runtime_program(java));
    // The command line of every process is readable by every local user, and these
    // arguments carry the password; the runtime reads them from a private file instead.
    options.arguments = {"@" + platform::private_file_path()};
    options.private_file = MORVANE_TRY(runtime_argument_file(arguments));
    // The runtime decodes its argument file as it decodes a command line, in the
    // locale's character set, which in the POSIX locale is ASCII.
    options.text_decoding = platform::TextDecoding::Utf8;
    options.working_directory = working_folder;
    options.session = platform::SessionMode::Own;
    bool watched = streams == ClientStreams::Watched;
    options.stdin_mode = watched ? platform::StreamMode::Null : platform::StreamMode::Inherit;
    options.stdout_mode = watched ? platform::StreamMode::Null : platform::StreamMode::Inherit;
    options.stderr_mode = watched ? platform::StreamMode::Pipe : platform::StreamMode::Inherit;
    return platform::spawn_process(options);
}

}  // namespace morvane
