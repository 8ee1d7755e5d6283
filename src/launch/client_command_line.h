#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace morvane {

// The Java options every client starts with, kept as one text as the client's
// packagers publish it and split at white space. The last one is the launcher's own:
// the runtime's performance data file, which outlives a killed client in the temporary
// folder, would otherwise hold every option, the password among them.
inline constexpr std::string_view kClientJvmOptions =
    "-Xmx2G -Xms512M --add-opens java.base/java.lang=ALL-UNNAMED --add-opens "
    "java.base/java.util=ALL-UNNAMED --add-opens java.base/java.lang.reflect=ALL-UNNAMED -XX:-UsePerfData";

// Whether "-username:" and "-password:" follow the archive when the username is empty.
enum class LoginArguments { WhenUsernameGiven, Always };

// The client's argument list, runtime excluded: the options above, the crash report's
// (which differ between systems), the login properties, the archive and the login. The username and password
// go in unchanged, each inside one argument, so nothing in them can become an option.
std::vector<std::string> client_arguments(const std::string& username, const std::string& password,
                                          const std::string& client_jar, LoginArguments login);

}  // namespace morvane
