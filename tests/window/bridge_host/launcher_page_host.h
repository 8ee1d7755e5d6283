#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>

namespace morvane::testing {

// The shell's web view in this process's window, once there is one.
WebKitWebView* find_view();

// Shows the launcher's own page with the launcher's command table in the real window
// shell, the window's inner size as given, and answers the test's probes (see the
// source) until the window closes.
[[noreturn]] void show_launcher_page(int width, int height, const std::filesystem::path& probes);

}  // namespace morvane::testing
