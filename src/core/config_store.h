#pragma once

#include <cstdint>

#include "core/command.h"

namespace morvane {

// The player's settings, kept in "config.json". The defaults are also the whole
// record whenever the file cannot be used.
struct Config {
    bool close_on_launch = false;
    bool auto_update = true;
    std::uint8_t close_delay = 5;  // seconds between a launch and closing the window
};

Status read_value(const Json& value, Config& config);
Json to_json(const Config& config);

// Never fails and never writes: a missing or unusable file gives the defaults.
Config load_config(const Folders& folders);
// Replaces "config.json" whole; the error text is the system's own.
Status save_config(const Folders& folders, const Config& config);

CommandAnswer get_config_command(const CommandCall& call, const CommandContext& context);
CommandAnswer save_config_command(const CommandCall& call, const CommandContext& context);

}  // namespace morvane
