#pragma once

#include <string>
#include <vector>

#include "core/settings.h"

namespace morvane {

// Applies the leading --option VALUE pairs to the settings; `next` is left at the
// first word that is not an override. Answers false on an unknown option, a
// missing value or a root file that cannot be read.
bool apply_overrides(const std::vector<std::string>& args, size_t& next, Settings& settings);

}  // namespace morvane
