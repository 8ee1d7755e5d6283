#pragma once

#include <string>

#include "platform/result.h"
#include "shell/embedded_asset.h"

namespace morvane::shell {

// The asset's original bytes; fails when the stored bytes are not a Brotli stream
// of exactly the recorded size.
Result<std::string> decompress_asset(const EmbeddedAsset& asset);

}  // namespace morvane::shell
