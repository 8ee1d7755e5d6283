/*
 * Declares the handlers for the launcher's version and log commands, which the command table
 * lists.
 */
#pragma once

#include "core/command.h"

namespace morvane {

CommandAnswer get_launcher_version_command(const CommandCall& call, const CommandContext& context);
CommandAnswer write_log_command(const CommandCall& call, const CommandContext& context);

}  // namespace morvane
