#pragma once

#include <string>
#include <vector>

#include "core/command.h"

namespace morvane {

// One character of a Quick Play launch.
struct QuickPlayCredentials {
    std::string username;
    std::string password;
};

// Accepts the object form and the positional form [username, password].
Status read_value(const Json& value, QuickPlayCredentials& target);

// Starts one client per entry, in order, half a second apart, and follows none of them.
Status launch_quick_play(const Folders& folders, const std::vector<QuickPlayCredentials>& credentials);

// Command `launch_quick_play` with `credentials`; answers null.
CommandAnswer launch_quick_play_command(const CommandCall& call, const CommandContext& context);

}  // namespace morvane
