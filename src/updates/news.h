#pragma once

#include "core/command.h"

namespace morvane {

// The website's latest news, handed on exactly as the website wrote it.
Result<Json> fetch_updates(const Settings& settings, const Folders& folders);

CommandAnswer fetch_updates_command(const CommandCall& call, const CommandContext& context);

}  // namespace morvane
