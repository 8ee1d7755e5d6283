#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace morvane {

// The address as a URL reader sends it: parsed as libcurl's URL API parses it (on
// Windows, where the requests go through WinHTTP, by a reader of the same rules), with
// blanks, non-ASCII bytes and the other characters no URL may hold percent-encoded,
// every escape in capitals, and what is already valid kept. Fails with
// "URL rejected: {}" when the text cannot be read as an address.
Result<std::string> normalise_url(std::string_view address);

// The absolute address a redirect's Location leads to from the address that answered
// it, resolved the way libcurl resolves it when it follows; nothing when it cannot be.
std::optional<std::string> resolve_redirect(const char* current, std::string_view location);

}  // namespace morvane
