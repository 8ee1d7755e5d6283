#include "launch/client_watchers.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "core/launcher_log.h"
#include "core/thread_pool.h"
#include "platform/file_io.h"

namespace morvane {
namespace {

constexpr auto kEarlyExitWindow = std::chrono::seconds(2);
constexpr std::size_t kCopyChunk = 4096;
constexpr std::int32_t kSignalExitBase = 128;

// Without a file the stream is still read to its end, so the client never blocks on it.
std::optional<platform::AppendFile> open_emptied(const std::filesystem::path& path) {
    if (!platform::write_file(path, "").ok()) return std::nullopt;
    auto file = platform::AppendFile::open(path);
    if (!file.ok()) return std::nullopt;
    return std::move(file).value();
}

struct Copier {
    std::optional<platform::AppendFile> file;
    platform::UniqueFd stream;
};

void copy_stream(std::optional<platform::AppendFile>& file, const platform::UniqueFd& stream) {
    std::array<char, kCopyChunk> buffer;
    for (;;) {
        auto count = platform::read_stream(stream, buffer.data(), buffer.size());
        if (!count.ok() || *count == 0) break;
        if (file) (void)file->write(std::string_view(buffer.data(), *count));
    }
}

// A client ended by a signal is given the code a shell would show for it.
std::optional<std::int32_t> failure_code(const platform::ExitStatus& status) {
    if (status.code) return *status.code == 0 ? std::nullopt : std::optional<std::int32_t>(*status.code);
    if (status.signal) return kSignalExitBase + *status.signal;
    return std::nullopt;
}

void watch_early_exit(const Folders& folders, platform::Process& process) {
    std::this_thread::sleep_for(kEarlyExitWindow);
    std::optional<platform::ExitStatus> status = process.try_wait();
    if (!status) return;
    std::optional<std::int32_t> code = failure_code(*status);
    if (!code) return;
    (void)append_launcher_log(folders, "Client process exited early with code " + std::to_string(*code) +
                                           " \xE2\x80\x94 see client-launch.log");
}

}  // namespace

void start_stderr_copier(const Folders& folders, const std::filesystem::path& log_path,
                         platform::UniqueFd error_stream) {
    // Emptied before the command answers, so the file always belongs to the latest launch.
    // The work is shared because std::function needs a copyable callable.
    auto copier = std::make_shared<Copier>(Copier{open_emptied(log_path), std::move(error_stream)});
    start_detached(launcher_log_failures(folders), "Client error copier",
                   [copier] { copy_stream(copier->file, copier->stream); });
}

void start_early_exit_watch(const Folders& folders, platform::Process process) {
    auto watched = std::make_shared<platform::Process>(std::move(process));
    start_detached(launcher_log_failures(folders), "Client early-exit watch",
                   [folders, watched] { watch_early_exit(folders, *watched); });
}

}  // namespace morvane
