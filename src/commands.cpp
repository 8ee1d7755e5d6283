#include "commands.h"

#include "core/characters_store.h"
#include "core/config_store.h"
#include "core/core_commands.h"
#include "core/links.h"
#include "launch/client_launch.h"
#include "launch/quick_play.h"
#include "selfupdate/launcher_update_check.h"
#include "selfupdate/launcher_update_install.h"
#include "updates/cache_check.h"
#include "updates/cache_download.h"
#include "updates/client_download.h"
#include "updates/client_update_check.h"
#include "updates/news.h"

namespace morvane {
namespace {

// A download called again while it runs (by a page loaded afresh, which cannot know
// what its earlier self started) waits for the running one and gets its answer: two
// runs would write the same files at once.
constexpr CommandRow kCommands[] = {
    {"get_launcher_version", CommandKind::Sync, get_launcher_version_command},
    {"get_config", CommandKind::Sync, get_config_command},
    {"save_config", CommandKind::Sync, save_config_command},
    {"get_characters", CommandKind::Sync, get_characters_command},
    {"save_characters", CommandKind::Sync, save_characters_command},
    {"write_log", CommandKind::Sync, write_log_command},
    {"open_url", CommandKind::Sync, open_url_command},
    {"get_site_links", CommandKind::Sync, get_site_links_command},
    {"launch_client", CommandKind::Sync, launch_client_command},
    // On the pool: its pause between two clients would hold the window still.
    {"launch_quick_play", CommandKind::Async, launch_quick_play_command},
    {"check_launcher_updates", CommandKind::Async, check_launcher_updates_command},
    {"download_launcher_update", CommandKind::Async, download_launcher_update_command,
     CommandOverlap::JoinRunning},
    {"fetch_updates", CommandKind::Async, fetch_updates_command},
    {"check_for_updates", CommandKind::Async, check_for_updates_command},
    {"download_update", CommandKind::Async, download_update_command, CommandOverlap::JoinRunning},
    {"check_cache_updates", CommandKind::Async, check_cache_updates_command},
    {"download_cache", CommandKind::Async, download_cache_command, CommandOverlap::JoinRunning},
    {"cancel_download", CommandKind::Sync, cancel_download_command},
    {"repair_cache", CommandKind::Async, repair_cache_command, CommandOverlap::JoinRunning},
};

}  // namespace

// The span views a table with static storage, which matters because a posted async task keeps a
// pointer to its row after handle_command has returned.
std::span<const CommandRow> command_table() {
    return kCommands;
}

}  // namespace morvane
