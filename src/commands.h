#pragma once

#include <span>

#include "core/command.h"

namespace morvane {

// The launcher's command table, shared by the window and the developer harness.
std::span<const CommandRow> command_table();

}  // namespace morvane
