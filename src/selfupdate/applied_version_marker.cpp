/*
 * Keeps a small file naming the version whose installer was last started, and decides from it
 * whether that update may be offered again. The judgement first compares the file's text with the
 * remote version, and only for a match that is still newer does it go on to the file's age. That
 * age comes from the file's modification time, so writing the marker again restarts the wait.
 */
#include "selfupdate/applied_version_marker.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "core/launcher_log.h"
#include "core/text.h"
#include "platform/file_io.h"

namespace morvane {
namespace {

// Ages are cut to whole seconds and compared with a strict less-than: 899 s still holds the
// update, 900 s clears the marker.
constexpr std::chrono::seconds kInstallWindow{900};

// The trimmed content; nothing when the marker is missing, unreadable or blank.
std::optional<std::string> read_marker(const std::filesystem::path& path) {
    auto content = platform::read_file(path);
    if (!content.ok() || !is_valid_utf8(*content)) return std::nullopt;
    std::string version(trim(*content));
    if (version.empty()) return std::nullopt;
    return version;
}

// Time since the marker was last written; nothing when that cannot be read or lies ahead.
std::optional<std::chrono::seconds> marker_age(const std::filesystem::path& path) {
    std::error_code error;
    const auto written = std::filesystem::last_write_time(path, error);
    if (error) return std::nullopt;
    const auto age = std::chrono::system_clock::now() - std::chrono::file_clock::to_sys(written);
    // A write time in the future would give a negative age, which is below the window and would
    // hold the update until the clock caught up.
    if (age < decltype(age)::zero()) return std::nullopt;
    return std::chrono::duration_cast<std::chrono::seconds>(age);
}

MarkerVerdict judge_pending_install(const Folders& folders, const std::filesystem::path& path,
                                    std::string_view remote, std::string_view local) {
    const auto age = marker_age(path);
    if (age && *age < kInstallWindow) {
        (void)append_launcher_log(folders, "Launcher update to " + escape_for_log(remote) + " was applied " +
                                               std::to_string(age->count()) +
                                               "s ago but binary still reports " + std::string(local) +
                                               " \u2014 install may still be in flight, holding off retry");
        return {.already_applied = true, .held = true};
    }
    (void)append_launcher_log(folders, "Launcher update to " + escape_for_log(remote) +
                                           " never took effect (binary still " + std::string(local) +
                                           "). Clearing applied marker so the update is retried.");
    // If the removal fails, the old marker is still past its window at the next check, which comes
    // back here and offers the update all the same.
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return {};
}

}  // namespace

std::filesystem::path applied_version_path(const Folders& folders) {
    return folders.game_dir() / "launcher_applied_version.txt";
}

void write_applied_version(const Folders& folders, std::string_view version) {
    (void)platform::write_file(applied_version_path(folders), trim(version));
}

MarkerVerdict judge_applied_marker(const Folders& folders, std::string_view remote, std::string_view local,
                                   RemoteVersion remote_version) {
    const auto path = applied_version_path(folders);
    const auto applied = read_marker(path);
    // This is a plain text comparison: a marker "1.2.0" does not match a remote "1.2" and is left
    // in place.
    if (!applied || *applied != remote) return {};
    if (remote_version == RemoteVersion::NotNewer) return {.already_applied = true, .held = false};
    return judge_pending_install(folders, path, remote, local);
}

}  // namespace morvane
