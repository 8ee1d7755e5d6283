#pragma once

#include <memory>
#include <span>
#include <string>

#include "core/command.h"
#include "core/folders.h"
#include "core/settings.h"
#include "shell/embedded_asset.h"

namespace morvane::shell {

struct WindowDescription {
    std::string label;
    std::string title;
    int width = 0;  // inner size in logical pixels
    int height = 0;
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
};

// The one handler every page call goes to, with what each command receives.
struct CommandRegistration {
    std::span<const CommandRow> table;
    Settings settings;
    Folders folders;
    std::shared_ptr<ExternalOpener> opener;
};

}  // namespace morvane::shell
