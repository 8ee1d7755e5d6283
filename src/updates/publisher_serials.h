#pragma once

#include <cstdint>
#include <string>

#include "core/folders.h"

namespace morvane {

// The highest publication serial the launcher has accepted for each document path,
// kept per user in the local launcher folder, so that an older signed document cannot
// be served again once a newer one was seen. An absent or unusable record counts as
// nothing seen.
std::uint64_t highest_seen_serial(const Folders& folders, const std::string& path);

// Raises the path's serial to `serial` when it is higher. A record that cannot be
// written costs only the replay protection, so the failure is not reported.
void record_seen_serial(const Folders& folders, const std::string& path, std::uint64_t serial);

}  // namespace morvane
