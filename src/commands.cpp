#include "commands.h"

#include "core/core_commands.h"
#include "launch/client_launch.h"
#include "launch/quick_play.h"
#include "selfupdate/launcher_update_check.h"
#include "selfupdate/launcher_update_install.h"
#include "updates/cache_check.h"
#include "updates/cache_download.h"
#include "updates/client_download.h"
#include "updates/update_check.h"

namespace morvane {
namespace {

constexpr CommandRow kCommands[] = {
    {"get_launcher_version", CommandKind::Sync, get_launcher_version_command},
    {"write_log", CommandKind::Sync, write_log_command},
    {"launch_client", CommandKind::Sync, launch_client_command},
    {"launch_quick_play", CommandKind::Sync, launch_quick_play_command},
    {"check_launcher_updates", CommandKind::Async, check_launcher_updates_command},
    {"download_launcher_update", CommandKind::Async, download_launcher_update_command},
    {"check_for_updates", CommandKind::Async, check_for_updates_command},
    {"download_update", CommandKind::Async, download_update_command},
    {"check_cache_updates", CommandKind::Async, check_cache_updates_command},
    {"download_cache", CommandKind::Async, download_cache_command},
};

}  // namespace

std::span<const CommandRow> command_table() { return kCommands; }

}  // namespace morvane
