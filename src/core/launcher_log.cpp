/*
 * Appends an entry to the launcher's log. The message and its line feed are joined in one buffer
 * first, and open and write failures come back under different prefixes.
 */
#include "core/launcher_log.h"

#include <string>

#include "platform/file_io.h"

namespace morvane {

Status append_launcher_log(const Folders& folders, std::string_view message) {
    auto file = platform::AppendFile::open(folders.launcher_log_path());
    if (!file.ok()) return make_error("Failed to open log file: " + file.error());
    std::string entry;
    entry.reserve(message.size() + 1);
    entry.append(message).push_back('\n');
    if (auto written = file->write(entry); !written.ok())
        return make_error("Failed to write to log file: " + written.error());
    return {};
}

}  // namespace morvane
