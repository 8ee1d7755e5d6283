#include "commands.h"

#include "core/core_commands.h"
#include "launch/client_launch.h"
#include "launch/quick_play.h"

namespace morvane {
namespace {

constexpr CommandRow kCommands[] = {
    {"get_launcher_version", CommandKind::Sync, get_launcher_version_command},
    {"write_log", CommandKind::Sync, write_log_command},
    {"launch_client", CommandKind::Sync, launch_client_command},
    {"launch_quick_play", CommandKind::Sync, launch_quick_play_command},
};

}  // namespace

std::span<const CommandRow> command_table() { return kCommands; }

}  // namespace morvane
