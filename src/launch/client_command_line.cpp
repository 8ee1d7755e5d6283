#include "launch/client_command_line.h"

#include "launch/crash_report_options.h"

namespace morvane {
namespace {

std::vector<std::string> split_at_white_space(std::string_view text) {
    std::vector<std::string> words;
    size_t position = 0;
    while (position < text.size()) {
        size_t start = text.find_first_not_of(" \t\r\n", position);
        if (start == std::string_view::npos) break;
        size_t end = text.find_first_of(" \t\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        words.emplace_back(text.substr(start, end - start));
        position = end;
    }
    return words;
}

}  // namespace

std::vector<std::string> client_arguments(const std::string& username, const std::string& password,
                                          const std::string& client_jar, LoginArguments login) {
    std::vector<std::string> arguments = split_at_white_space(kClientJvmOptions);
    for (std::string& option : crash_report_options()) arguments.push_back(std::move(option));
    bool has_username = !username.empty();
    if (has_username) {
        arguments.push_back("-Dlauncher.username=" + username);
        arguments.push_back("-Dlauncher.password=" + password);
    }
    arguments.push_back("-jar");
    arguments.push_back(client_jar);
    if (has_username || login == LoginArguments::Always) {
        arguments.push_back("-username:" + username);
        arguments.push_back("-password:" + password);
    }
    return arguments;
}

}  // namespace morvane
