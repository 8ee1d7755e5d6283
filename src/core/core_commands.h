#pragma once

#include "core/command.h"

namespace morvane {

CommandAnswer get_launcher_version_command(const CommandCall& call, const CommandContext& context);
CommandAnswer write_log_command(const CommandCall& call, const CommandContext& context);
// Stops every download running now; each answers "Download cancelled" and keeps what it
// has for the next download of the same file.
CommandAnswer cancel_download_command(const CommandCall& call, const CommandContext& context);

}  // namespace morvane
