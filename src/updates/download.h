#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/command.h"
#include "net/http_client.h"

namespace morvane {

enum class PayloadKind { ZipArchive, LauncherInstaller };

// Fetches the url into memory, emitting download-progress through the sink, and
// refuses a body that is not of the expected kind. With an expected size the body
// may not be larger; without one it may not pass the download ceiling. Every
// redirect must pass `redirect_check` when one is given. Answers the body or the
// exact failure text the command passes on unchanged.
Result<std::string> download_with_progress(EventSink* events, HttpClient& client, const std::string& url,
                                           const std::string& label,
                                           std::optional<std::uint64_t> expected_size, PayloadKind kind,
                                           const RedirectCheck& redirect_check = {});

}  // namespace morvane
