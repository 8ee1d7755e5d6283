#pragma once

#include <string>

#include "shell/embedded_asset.h"

namespace morvane::shell {

struct WindowDescription {
    std::string label;
    std::string title;
    int width = 0;  // inner size in logical pixels
    int height = 0;
    // The smallest inner size the player can give the window; 0 leaves it free.
    int min_width = 0;
    int min_height = 0;
};

// What the shell shows: the application's identity, its one window and the page.
struct AppDescription {
    std::string product_name;
    std::string identifier;
    // The desktop's name for the application: its window's application id and
    // class, matching the installed desktop entry and icons.
    std::string desktop_id;
    WindowDescription window;
    AssetTable page_files;
    EmbeddedAsset window_icon;  // a PNG image
    std::string content_security_policy;
    // The web view's developer tools and the browser's own keys (reload, back): for
    // the demo launcher, never for the player's.
    bool developer_tools = false;
};

}  // namespace morvane::shell
