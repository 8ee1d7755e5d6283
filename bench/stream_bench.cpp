// Runs the launcher's two large downloads as its commands do, each in a process of its
// own, against the command-line tools doing the same work on the same file system:
//
//   - a stored cache archive of CACHE MiB, downloaded and unpacked (download_cache),
//     against `curl -o` followed by `bsdtar -x`;
//   - a client JAR of CLIENT MiB, downloaded, its SHA-256 checked and stored
//     (download_update), against `curl -o` alone and against `curl -o` followed by
//     `sha256sum`;
//
// and prints each time ratio (reference / ours, so above 1 is faster, with the spread of
// the per-run ratios) and the peak resident memory each command added to its process,
// beside their targets. Beside them, the floor: the same bytes merely received
// (`curl -o /dev/null`), which no download to disk can beat.
//
//     stream_bench [cache MiB] [client MiB] [runs] [work folder]
//                                  (defaults: 1024, 256, 3, a folder under /tmp)
//
// The website is a loopback server in a process of its own that reads the files from
// the disk as it sends them, so neither side holds the bodies for the other.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core/folders.h"
#include "core/settings.h"
#include "crypto/sha256.h"
#include "server_process.h"
#include "support/cli_runner.h"
#include "support/large_archive.h"
#include "support/test_server.h"
#include "updates/cache_download.h"
#include "updates/client_download.h"
#include "updates/manifest.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

void serve_site(morvane::testing::TestServer& server, const fs::path& site) {
    server.serve_file("/download/morvane/cache.zip", site / "cache.zip");
    server.serve_text("/download/morvane/cache_version.txt", "bench");
    server.serve_file("/download/standalone/1.0", site / "client.jar");
}

void require(const Run& run, const char* what) {
    if (run.ok) return;
    std::fprintf(stderr, "%s failed\n", what);
    std::exit(4);
}

struct Figures {
    std::vector<double> ours, reference, second_reference, added;
    // The tools' time with their files flushed to the disk as the launcher's are.
    std::vector<double> durable_reference;
    // The transfer alone, with nothing written.
    std::vector<double> floor;
};

double transfer_alone(const std::string& url) {
    return timed_tool("/usr/bin/curl", {"-s", "-f", "-o", "/dev/null", url});
}

Figures bench_cache(const std::string& origin, const fs::path& work, int runs) {
    morvane::Settings settings;
    settings.website_origin = origin;
    Figures figures;
    for (int i = 0; i <= runs; ++i) {
        const fs::path home = work / "home";
        const fs::path tool = work / "tool";
        fs::remove_all(tool);
        fs::create_directories(tool / "game");
        const double reference = timed_tool("/usr/bin/curl", {"-s", "-f", "-o", (tool / "cache.zip").string(),
                                                              origin + "/download/morvane/cache.zip"}) +
                                 timed_tool("/usr/bin/bsdtar", {"-x", "-f", (tool / "cache.zip").string(),
                                                                "-C", (tool / "game").string()});
        fs::remove(tool / "cache.zip");
        const double flush = timed_tool("/usr/bin/sync", {"-f", (tool / "game").string()});
        fs::remove_all(tool);
        const double floor = transfer_alone(origin + "/download/morvane/cache.zip");
        const morvane::Folders folders = fresh_home(home);
        Run run = in_own_process([&] { return morvane::download_cache(nullptr, settings, folders).ok(); });
        require(run, "download_cache");
        fs::remove_all(home);
        if (i == 0) continue;  // each side's first run only warms the caches
        figures.ours.push_back(run.seconds);
        figures.reference.push_back(reference);
        figures.durable_reference.push_back(reference + flush);
        figures.floor.push_back(floor);
        figures.added.push_back(run.added_mib);
        std::printf(
            "cache run %d: ours %.2f s, curl -o + bsdtar -x %.2f s (%.2f s flushed), transfer alone %.2f s, "
            "ours added %.1f MiB\n",
            i, run.seconds, reference, reference + flush, floor, run.added_mib);
    }
    return figures;
}

Figures bench_client(const std::string& origin, const fs::path& work, const fs::path& jar, int runs) {
    morvane::Settings settings;
    settings.website_origin = origin;
    const morvane::FileEntry entry{.os = "standalone",
                                   .version = "1.0",
                                   .size = fs::file_size(jar),
                                   .hash = morvane::sha256_hex([&] {
                                       std::ifstream in(jar, std::ios::binary);
                                       return std::string(std::istreambuf_iterator<char>(in), {});
                                   }())};
    const morvane::UpdateInfo info{.update_available = true, .version = "1.0", .file = entry};
    Figures figures;
    for (int i = 0; i <= runs; ++i) {
        const fs::path home = work / "home";
        const fs::path tool = work / "tool";
        fs::remove_all(tool);
        fs::create_directories(tool);
        const fs::path file = tool / "client.jar";
        const double curl = timed_tool(
            "/usr/bin/curl", {"-s", "-f", "-o", file.string(), origin + "/download/standalone/1.0"});
        const double digest = timed_tool("/usr/bin/sha256sum", {file.string()});
        const double flush = timed_tool("/usr/bin/sync", {"-f", file.string()});
        fs::remove_all(tool);
        const double floor = transfer_alone(origin + "/download/standalone/1.0");
        const morvane::Folders folders = fresh_home(home);
        Run run =
            in_own_process([&] { return morvane::download_update(info, nullptr, settings, folders).ok(); });
        require(run, "download_update");
        fs::remove_all(home);
        if (i == 0) continue;
        figures.ours.push_back(run.seconds);
        figures.reference.push_back(curl + digest);
        figures.second_reference.push_back(curl);
        figures.durable_reference.push_back(curl + flush);
        figures.floor.push_back(floor);
        figures.added.push_back(run.added_mib);
        std::printf(
            "client run %d: ours %.2f s, curl -o %.2f s (%.2f s flushed), + sha256sum %.2f s, transfer alone "
            "%.2f s, ours added %.1f MiB\n",
            i, run.seconds, curl, curl + flush, curl + digest, floor, run.added_mib);
    }
    return figures;
}

// The lowest and highest of the per-run ratios, reference / ours.
std::string spread(const std::vector<double>& reference, const std::vector<double>& ours) {
    std::vector<double> ratios;
    for (size_t i = 0; i < ours.size(); ++i) ratios.push_back(reference[i] / ours[i]);
    char text[64];
    std::snprintf(text, sizeof text, "(runs %.2f-%.2f)", *std::min_element(ratios.begin(), ratios.end()),
                  *std::max_element(ratios.begin(), ratios.end()));
    return text;
}

const char* verdict(bool met) {
    return met ? "met" : "NOT MET";
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t cache_mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const std::uint64_t client_mib = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 256;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 3;
    const char* tmp = std::getenv("TMPDIR");
    const fs::path work =
        argc > 4 ? fs::path(argv[4]) : fs::path(tmp ? tmp : "/tmp") / "morvane-stream-bench";
    fs::remove_all(work);
    fs::create_directories(work / "site");
    morvane::testing::write_stored_cache_archive(work / "site/cache.zip", cache_mib * kMiB, "bench");
    morvane::testing::write_stored_cache_archive(work / "site/client.jar", client_mib * kMiB, "client");

    auto server = std::make_unique<ServerProcess>(
        [&](morvane::testing::TestServer& site) { serve_site(site, work / "site"); });
    Figures cache = bench_cache(server->origin(), work, runs);
    Figures client = bench_client(server->origin(), work, work / "site/client.jar", runs);
    server.reset();
    fs::remove_all(work);

    const double cache_ratio = median(cache.reference) / median(cache.ours);
    const double digest_ratio = median(client.reference) / median(client.ours);
    const double disk_ratio = median(client.second_reference) / median(client.ours);
    const double cache_durable = median(cache.durable_reference) / median(cache.ours);
    const double disk_durable = median(client.durable_reference) / median(client.ours);
    const double cache_added = *std::max_element(cache.added.begin(), cache.added.end());
    const double client_added = *std::max_element(client.added.begin(), client.added.end());
    std::printf("sizes: cache %llu MiB, client %llu MiB, runs: %d each\n",
                static_cast<unsigned long long>(cache_mib), static_cast<unsigned long long>(client_mib),
                runs);
    std::printf("cache download+unpack (curl -o + bsdtar -x)/ours: median %.2f   target >= 1.0   %s   %s\n",
                cache_ratio, verdict(cache_ratio >= 1.0), spread(cache.reference, cache.ours).c_str());
    std::printf("client download+sha256 (curl -o + sha256sum)/ours: median %.2f   target >= 1.3   %s   %s\n",
                digest_ratio, verdict(digest_ratio >= 1.3), spread(client.reference, client.ours).c_str());
    std::printf("client download to disk (curl -o)/ours: median %.2f   target >= 1.0   %s   %s\n", disk_ratio,
                verdict(disk_ratio >= 1.0), spread(client.second_reference, client.ours).c_str());
    // The launcher flushes what it keeps (the stored client, each unpacked file) before
    // naming it; the tools leave their files to the system's cache.
    std::printf("like for like, tools' files flushed: cache %.2f, client to disk %.2f\n", cache_durable,
                disk_durable);
    // At 1.00 the download and everything done with it would cost nothing beyond receiving it.
    std::printf("floor, the transfer alone (curl -o /dev/null)/ours: cache %.2f, client %.2f\n",
                median(cache.floor) / median(cache.ours), median(client.floor) / median(client.ours));
    std::printf("peak resident added, cache: %.1f MiB   target <= 64 MiB   %s\n", cache_added,
                verdict(cache_added <= 64));
    std::printf("peak resident added, client: %.1f MiB   target <= 64 MiB   %s\n", client_added,
                verdict(client_added <= 64));
    return 0;
}
