#include "client_arguments.h"

#include <map>

namespace morvane::tuf_client {
namespace {

Status need(const std::string& value, const std::string& option, const std::string& command) {
    if (!value.empty()) return {};
    return make_error(command + " needs " + option);
}

Status check_complete(const ClientArguments& read) {
    if (read.command.empty()) return make_error("no command: init, refresh or download");
    MORVANE_TRY_STATUS(need(read.metadata_dir, "--metadata-dir", read.command));
    if (read.command == "init") return need(read.trusted_root_file, "a trusted root file", "init");
    MORVANE_TRY_STATUS(need(read.metadata_url, "--metadata-url", read.command));
    if (read.command == "refresh") return {};
    if (read.command != "download") return make_error("unknown command " + read.command);
    if (read.target_names.empty()) return make_error("download needs --target-name");
    MORVANE_TRY_STATUS(need(read.target_base_url, "--target-base-url", "download"));
    return need(read.target_dir, "--target-dir", "download");
}

}  // namespace

Result<ClientArguments> read_client_arguments(const std::vector<std::string>& arguments) {
    ClientArguments read;
    const std::map<std::string, std::string*> single = {
        {"--metadata-dir", &read.metadata_dir},
        {"--metadata-url", &read.metadata_url},
        {"--target-base-url", &read.target_base_url},
        {"--target-dir", &read.target_dir},
    };
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const bool has_value = i + 1 < arguments.size();
        if (auto option = single.find(argument); option != single.end() && has_value) {
            *option->second = arguments[++i];
        } else if (argument == "--target-name" && has_value) {
            read.target_names.push_back(arguments[++i]);
        } else if (argument.starts_with("--")) {
            return make_error("unknown option or missing value: " + argument);
        } else if (read.command.empty()) {
            read.command = argument;
        } else if (read.command == "init" && read.trusted_root_file.empty()) {
            read.trusted_root_file = argument;
        } else {
            return make_error("unexpected argument " + argument);
        }
    }
    MORVANE_TRY_STATUS(check_complete(read));
    return read;
}

}  // namespace morvane::tuf_client
