#pragma once

#include <string>

#include "platform/result.h"

namespace morvane::platform {

// Hands the address to the desktop's default handler for its scheme and returns
// without waiting for the handler. The error text is the desktop's own.
Status open_with_default_handler(const std::string& url);

}  // namespace morvane::platform
