#pragma once

#include <string_view>

namespace morvane::shell {

// The page's own origin: the built-in files are served under it, and the view shows
// nothing else.
#ifdef _WIN32
// WebView2 takes a scheme of the application's own only through an options object the
// runtime reads at start; the page is served from an https origin instead, under the
// reserved name .invalid, so that a request the shell's handler missed fails rather
// than going out to the network.
inline constexpr const char* kPageOrigin = "https://app.morvane.invalid";
#else
inline constexpr const char* kPageScheme = "morvane";
inline constexpr const char* kPageOrigin = "morvane://app";
#endif

// Whether the address (as the web view reports it, already parsed and normalised) is
// one of the page's own. The origin must be followed by the path's slash, so that
// look-alikes such as "morvane://app.example/" or "morvane://app@example/" are not.
inline bool is_page_address(std::string_view uri) {
    const std::string_view origin{kPageOrigin};
    return uri.size() > origin.size() && uri.starts_with(origin) && uri[origin.size()] == '/';
}

}  // namespace morvane::shell
