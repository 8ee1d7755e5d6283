#pragma once

#include <string>
#include <vector>

#include "platform/result.h"

namespace morvane::tuf_client {

// The command line of the framework's conformance suite: options in any order, then
// the command ("init ROOT", "refresh" or "download").
struct ClientArguments {
    std::string command;
    std::string metadata_dir;
    std::string metadata_url;
    std::string trusted_root_file;  // init's argument
    std::vector<std::string> target_names;
    std::string target_base_url;
    std::string target_dir;
};

Result<ClientArguments> read_client_arguments(const std::vector<std::string>& arguments);

}  // namespace morvane::tuf_client
