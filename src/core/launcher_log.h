#pragma once

#include <string_view>

#include "core/folders.h"
#include "platform/result.h"

namespace morvane {

// Appends the message and one line feed to "launcher.log", exactly as given. The file
// is opened and closed for every message and the entry goes out in one write.
Status append_launcher_log(const Folders& folders, std::string_view message);

}  // namespace morvane
