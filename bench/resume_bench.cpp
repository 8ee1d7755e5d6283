// A cache download on a bad connection, as download_cache runs it with the launcher's
// own patience, through a proxy that cuts or stalls it in front of a loopback server
// that serves ranges:
//   resume_bench SIZE_MIB
// Prints what the server sent for a download cut three times as a ratio to the
// archive (each byte should cross about once), and the time from the start of a
// minute-long stall to the first byte resumed on a new connection.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_support.h"
#include "core/folders.h"
#include "core/settings.h"
#include "support/faulty_proxy.h"
#include "support/test_server.h"
#include "support/zip_writer.h"
#include "updates/cache_download.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using morvane::testing::Fault;

constexpr const char* kArchivePath = "/download/morvane/cache.zip";

std::string random_bytes(std::size_t size) {
    std::string bytes;
    bytes.reserve(size);
    for (std::uint32_t state = 5; bytes.size() < size;) {
        state = state * 1664525u + 1013904223u;
        bytes.push_back(static_cast<char>(state >> 24));
    }
    return bytes;
}

bool download_through(morvane::testing::FaultyProxy& proxy, const fs::path& home) {
    morvane::Settings settings;
    settings.website_origin = proxy.origin();
    settings.download_patience = morvane::builtin_settings().download_patience;
    auto done = morvane::download_cache(nullptr, settings, fresh_home(home));
    if (!done.ok()) std::fprintf(stderr, "resume_bench: download_cache failed: %s\n", done.error().c_str());
    return done.ok();
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
    const std::string archive = morvane::testing::make_zip({
        {.name = "maps/big.bin",
         .content = random_bytes(mib << 20),
         .method = morvane::testing::ZipMethod::Stored},
        {.name = "cache_version.txt", .content = "bench"},
    });
    morvane::testing::TestServer server(morvane::testing::Tls::Off, morvane::testing::Connections::KeepAlive);
    server.serve_flaky(kArchivePath, morvane::testing::FlakyFile{.body = archive});
    const fs::path home = fs::temp_directory_path() / ("morvane-resume-bench-" + std::to_string(::getpid()));
    const auto patience = morvane::builtin_settings().download_patience;

    const std::uint64_t quarter = archive.size() / 4;
    {
        morvane::testing::FaultyProxy proxy(
            server.port(), kArchivePath,
            {Fault{.after = quarter}, Fault{.after = quarter}, Fault{.after = quarter}});
        if (!download_through(proxy, home)) return 1;
        std::printf(
            "three-cut download: server sent %llu bytes for an archive of %zu, ratio %.3f (target <= 1.1)\n",
            static_cast<unsigned long long>(proxy.bytes_from_server()), archive.size(),
            static_cast<double>(proxy.bytes_from_server()) / static_cast<double>(archive.size()));
    }
    {
        morvane::testing::FaultyProxy proxy(
            server.port(), kArchivePath,
            {Fault{.after = archive.size() / 3, .kind = Fault::Kind::Stall, .stall = 60s}});
        if (!download_through(proxy, home)) return 1;
        auto began = proxy.stall_began();
        auto resumed = proxy.resumed_after_stall();
        if (!began || !resumed) return 1;
        std::printf("stall of 60 s to the first resumed byte: %.1f s (stall time %.1f s, time-out 600 s)\n",
                    std::chrono::duration<double>(*resumed - *began).count(),
                    static_cast<double>(patience.stall_ms) / 1000.0);
    }
    fs::remove_all(home);
    return 0;
}
