// The launcher: one window showing the built-in page, which drives everything
// through the command table. Takes no arguments and reads no environment of its own.
#include "commands.h"
#include "core/folders.h"
#include "core/open_facility.h"
#include "core/settings.h"
#include "core/version.h"
#include "launcher_settings.h"
#include "platform/dump_protection.h"
#include "shell/content_policy.h"
#include "shell/window_shell.h"

namespace {

morvane::shell::AppDescription launcher_description(const morvane::Settings& settings) {
    using namespace morvane;
    shell::AppDescription app;
    app.product_name = kProductName;
    app.identifier = kApplicationId;
    app.desktop_id = MORVANE_DESKTOP_ID;
    // The page is laid out to keep every control in view down to 900 × 560; a smaller
    // window would leave the player scrolling for Play.
    app.window = {.label = "main",
                  .title = kProductName,
                  .width = 1280,
                  .height = 720,
                  .min_width = 900,
                  .min_height = 560};
    app.page_files = shell::page_files();
    app.window_icon = shell::window_icon_files().front();
    app.content_security_policy = shell::content_security_policy(settings);
#ifdef MORVANE_DEVELOPER_TOOLS
    app.developer_tools = true;
#endif
    return app;
}

}  // namespace

int main() {
    using namespace morvane;
    // Before the first password is read: no core file or same-user debugger sees them.
    platform::refuse_memory_dumps();
    const Settings settings = launcher_settings();
    shell::WindowShell window(launcher_description(settings));
    window.register_commands(command_table(),
                             {settings, known_launcher_folders(), nullptr, make_system_opener()});
    window.run();
}
