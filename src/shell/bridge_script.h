#pragma once

namespace morvane::shell {

// The page-side half of the bridge, injected into the page before its own scripts:
// `window.launcherShell` with invoke, listen and currentWindow, and the drag region.
extern const char* const kBridgeScript;

// The name of the script message channel the bridge posts on.
inline constexpr const char* kBridgeChannel = "launcherShell";

}  // namespace morvane::shell
