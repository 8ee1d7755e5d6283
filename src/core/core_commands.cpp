#include "core/core_commands.h"

#include "core/launcher_log.h"
#include "core/version.h"

namespace morvane {

CommandAnswer get_launcher_version_command(const CommandCall&, const CommandContext&) {
    return Json(kLauncherVersion);
}

CommandAnswer write_log_command(const CommandCall& call, const CommandContext& context) {
    auto message = MORVANE_TRY(call.argument<std::string>("message"));
    MORVANE_TRY_STATUS(append_launcher_log(context.folders, message));
    return Json(nullptr);
}

CommandAnswer cancel_download_command(const CommandCall&, const CommandContext& context) {
    if (context.download_stops) context.download_stops->stop_running();
    return Json(nullptr);
}

}  // namespace morvane
