#include "commands.h"

#include "core/core_commands.h"

namespace morvane {
namespace {

constexpr CommandRow kCommands[] = {
    {"get_launcher_version", CommandKind::Sync, get_launcher_version_command},
    {"write_log", CommandKind::Sync, write_log_command},
};

}  // namespace

std::span<const CommandRow> command_table() { return kCommands; }

}  // namespace morvane
