#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "archive/archive_index.h"
#include "core/folders.h"
#include "core/settings.h"
#include "net/http_client.h"

namespace morvane {

// The index is published beside the archive under the archive's name with
// ".index.json" after it ("cache.zip.index.json"), wherever the archive is.
std::string cache_index_address(std::string_view archive_address);

// The archive's index, trusted as every other document: through the signed metadata
// when the launcher has a root (a target like the others), else as it comes, like the
// archive itself. Nothing when there is none or it cannot be used (then the whole
// archive is fetched, as before indexes existed); `why` says what was wrong, and stays
// empty when the website has none (404).
std::optional<ArchiveIndex> fetch_cache_index(HttpClient& client, const Settings& settings,
                                              const Folders& folders, const std::string& archive_address,
                                              std::string& why);

}  // namespace morvane
