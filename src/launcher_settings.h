#pragma once

#include "core/settings.h"

namespace morvane {

// The settings the launcher executable runs with. The production launcher answers
// the built-in settings; the demo launcher, built beside it, answers the loopback
// origins of the demo website instead.
Settings launcher_settings();

}  // namespace morvane
