#pragma once

#include <string>

#include "core/settings.h"

namespace morvane::shell {

// The content security policy every served HTML document carries. The page ships
// its own fonts, so fonts and stylesheets come from the page itself or data: URLs.
std::string content_security_policy(const Settings& settings);

}  // namespace morvane::shell
