#pragma once

#include <optional>
#include <string>
#include <vector>

#include "archive/zip_directory.h"
#include "platform/unique_fd.h"

namespace morvane {

// The text naming the first entry whose local header or data lie inside another
// entry's, from its local header to the end of its data as the directory states it;
// nothing when every entry has bytes of its own. Entries that share bytes unpack the
// same data once for each of them, so each passes its compression ratio while the
// archive as a whole unpacks to far more than its size allows.
std::optional<std::string> find_overlapping_entry(const platform::UniqueFd& archive,
                                                  const std::vector<ZipDirectoryEntry>& directory);

}  // namespace morvane
