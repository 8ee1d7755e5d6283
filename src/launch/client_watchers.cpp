#include "launch/client_watchers.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "core/launcher_log.h"
#include "platform/file_io.h"

namespace morvane {
namespace {

constexpr auto kEarlyExitWindow = std::chrono::seconds(2);
constexpr std::size_t kCopyChunk = 4096;

// Without a file the stream is still read to its end, so the client never blocks on it.
std::optional<platform::AppendFile> open_emptied(const std::filesystem::path& path) {
    if (!platform::write_file(path, "").ok()) return std::nullopt;
    auto file = platform::AppendFile::open(path);
    if (!file.ok()) return std::nullopt;
    return std::move(file).value();
}

void copy_stream(std::optional<platform::AppendFile>& file, const platform::UniqueFd& stream) {
    std::array<char, kCopyChunk> buffer;
    for (;;) {
        auto count = platform::read_stream(stream, buffer.data(), buffer.size());
        if (!count.ok() || *count == 0) break;
        if (file) (void)file->write(std::string_view(buffer.data(), *count));
    }
}

// A client ended by a signal has no exit code and is not reported.
void watch_early_exit(platform::Process& process) {
    std::this_thread::sleep_for(kEarlyExitWindow);
    std::optional<platform::ExitStatus> status = process.try_wait();
    if (!status || !status->code || *status->code == 0) return;
    std::int32_t code = static_cast<std::int32_t>(*status->code);
    (void)append_launcher_log("Client process exited early with code " + std::to_string(code) +
                              " \xE2\x80\x94 see client-launch.log");
}

}  // namespace

void start_stderr_copier(const std::filesystem::path& log_path, platform::UniqueFd error_stream) {
    // Emptied before the command answers, so the file always belongs to the latest launch.
    std::thread([file = open_emptied(log_path), stream = std::move(error_stream)]() mutable {
        copy_stream(file, stream);
    }).detach();
}

void start_early_exit_watch(platform::Process process) {
    std::thread([process = std::move(process)]() mutable { watch_early_exit(process); }).detach();
}

}  // namespace morvane
