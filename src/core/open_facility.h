#pragma once

#include <memory>
#include <string>

#include "core/command.h"

namespace morvane {

// Whether the address has the shape the open facility accepts: a mailto:, tel:,
// http:// or https:// address with at least one word character after the scheme.
bool matches_open_pattern(const std::string& url);

// The facility used by the launcher: the pattern check, then the desktop's handler.
std::shared_ptr<ExternalOpener> make_system_opener();

}  // namespace morvane
