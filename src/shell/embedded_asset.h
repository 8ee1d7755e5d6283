#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace morvane::shell {

// One file compiled into the program: its path from the page root, its bytes as
// Brotli output, and its size once decompressed.
struct EmbeddedAsset {
    std::string_view path;
    std::string_view compressed;
    std::size_t size;
};

using AssetTable = std::span<const EmbeddedAsset>;

// Generated at build time from the page's build output and the icons folder.
AssetTable page_files();
AssetTable window_icon_files();

}  // namespace morvane::shell
