#pragma once

#include <string>

#include "core/folders.h"
#include "core/settings.h"
#include "net/http_client.h"
#include "platform/result.h"
#include "trust/tuf_metadata.h"

namespace morvane {

// Where the website serves its metadata: "{website}/tuf/1.root.json", "timestamp.json", ...
inline constexpr std::string_view kMetadataPath = "/tuf/";
// The most new root versions one check follows, so a website cannot keep it busy.
inline constexpr std::uint64_t kMaxRootRotations = 32;

// Brings the trusted metadata up to date from the website, from the built-in root
// (settings.tuf_root) or the newer root kept in the local launcher folder: each newer
// root in turn, signed by the thresholds of the old root and its own; then the
// timestamp, the snapshot and the targets, each signed by its role's keys, not older
// than what is trusted and not expired. A snapshot and targets already trusted at the
// versions the timestamp names are used without being fetched again, and a timestamp
// identical to the trusted one, with all it names still current, needs no new root:
// where nothing changed, the timestamp is the one request. Nothing is stored unless it
// passed. Answers the targets, or what failed.
Result<TargetsMetadata> refresh_trusted_metadata(HttpClient& client, const Settings& settings,
                                                 const Folders& folders);

}  // namespace morvane
