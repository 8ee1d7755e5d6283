// A cache of CACHE MiB in 1 MiB stored entries, published with its index, installed by
// download_cache on an empty game folder and then updated to a release in which 1 % of
// the entries changed, each in a process of its own, against a website served by nginx
// on loopback behind a relay that counts every byte on the wire. Prints, beside their targets:
//
//   - the update's bytes on the wire (every request, both ways) / the archive's size;
//   - the update's time / the first install's;
//   - the first install against `curl -o` followed by `bsdtar -x` (reference / ours);
//   - the most the first install kept on the disk beyond what it unpacked;
//   - the peak resident memory each command added.
//
//     cache_update_bench [cache MiB] [runs] [work folder]
//                                  (defaults: 1024, 3, a folder under /tmp)

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core/folders.h"
#include "core/json.h"
#include "core/settings.h"
#include "counting_proxy.h"
#include "platform/confined_folder.h"
#include "support/cli_runner.h"
#include "support/disk_usage.h"
#include "support/large_archive.h"
#include "support/nginx_site.h"
#include "updates/archive_indexer.h"
#include "updates/cache_download.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// Writes the website's cache documents under SITE/download/morvane.
void publish(const fs::path& site_root, std::uint64_t cache_mib, const std::string& version,
             const std::set<int>& changed) {
    const fs::path site = site_root / "download/morvane";
    fs::create_directories(site);
    morvane::testing::write_stored_cache_archive(site / "cache.zip", cache_mib * kMiB, version, kMiB,
                                                 changed);
    auto folder = morvane::platform::ConfinedFolder::open(site).value();
    const std::array<std::string, 1> name{"cache.zip"};
    auto index = morvane::index_archive(folder.open_for_reading(name).value());
    if (!index.ok()) {
        std::fprintf(stderr, "indexing failed: %s\n", index.error().c_str());
        std::exit(3);
    }
    // On one line, as morvane-publish writes it.
    std::ofstream(site / "cache.zip.index.json") << morvane::dump_compact(morvane::to_json(*index));
    std::ofstream(site / "cache_version.txt") << version;
}

Run download(const std::string& origin, const morvane::Folders& folders) {
    morvane::Settings settings;
    settings.website_origin = origin;
    Run run = in_own_process([&] {
        auto downloaded = morvane::download_cache(nullptr, settings, folders);
        if (!downloaded.ok()) std::fprintf(stderr, "download_cache: %s\n", downloaded.error().c_str());
        return downloaded.ok();
    });
    if (!run.ok) {
        std::fprintf(stderr, "download_cache failed\n");
        std::exit(4);
    }
    return run;
}

const char* verdict(bool met) {
    return met ? "met" : "NOT MET";
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t cache_mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    const char* tmp = std::getenv("TMPDIR");
    const fs::path work =
        argc > 3 ? fs::path(argv[3]) : fs::path(tmp ? tmp : "/tmp") / "morvane-update-bench";
    fs::remove_all(work);
    std::set<int> changed;  // 1 % of the entries, spread through the archive
    for (int index = 50; index < static_cast<int>(cache_mib); index += 100) changed.insert(index);
    publish(work / "site-1", cache_mib, "bench-1", {});
    publish(work / "site-2", cache_mib, "bench-2", changed);
    const std::uint64_t archive_size = fs::file_size(work / "site-2/download/morvane/cache.zip");

    morvane::testing::NginxSite first(work / "nginx-1", work / "site-1");
    morvane::testing::NginxSite second(work / "nginx-2", work / "site-2");
    if (!first.running() || !second.running()) {
        std::fprintf(stderr, "nginx (%s) did not start\n", morvane::testing::kNginxPath);
        return 6;
    }
    CountingProxy first_proxy(first.port());
    CountingProxy second_proxy(second.port());

    std::vector<double> install, reference, flushed, update, wire, disk, install_added, update_added;
    for (int i = 0; i <= runs; ++i) {
        const fs::path tool = work / "tool";
        fs::remove_all(tool);
        fs::create_directories(tool / "game");
        // Through the same relay as ours, so both pay for its copying.
        const double tools =
            timed_tool("/usr/bin/curl", {"-s", "-f", "-o", (tool / "cache.zip").string(),
                                         first_proxy.origin() + "/download/morvane/cache.zip"}) +
            timed_tool("/usr/bin/bsdtar",
                       {"-x", "-f", (tool / "cache.zip").string(), "-C", (tool / "game").string()});
        fs::remove(tool / "cache.zip");
        const double flush = timed_tool("/usr/bin/sync", {"-f", (tool / "game").string()});
        fs::remove_all(tool);

        const fs::path home = work / "home";
        const morvane::Folders folders = fresh_home(home);
        Run installed;
        const std::uint64_t peak = morvane::testing::peak_bytes_during(
            home, std::chrono::milliseconds(5), [&] { installed = download(first_proxy.origin(), folders); });
        const std::uint64_t unpacked = morvane::testing::bytes_under(folders.game_dir());
        second_proxy.reset();
        Run updated = download(second_proxy.origin(), folders);
        const std::uint64_t on_wire = second_proxy.received() + second_proxy.sent();
        fs::remove_all(home);
        if (i == 0) continue;  // the first round only warms the caches
        install.push_back(installed.seconds);
        reference.push_back(tools);
        flushed.push_back(tools + flush);
        update.push_back(updated.seconds);
        wire.push_back(static_cast<double>(on_wire) / static_cast<double>(archive_size));
        disk.push_back(static_cast<double>(peak > unpacked ? peak - unpacked : 0) / kMiB);
        install_added.push_back(installed.added_mib);
        update_added.push_back(updated.added_mib);
        std::printf(
            "run %d: install %.2f s (curl -o + bsdtar -x %.2f s), update %.3f s, %llu bytes on the wire, "
            "peak disk "
            "beyond unpacked %.1f MiB, added %.1f / %.1f MiB\n",
            i, installed.seconds, tools, updated.seconds, static_cast<unsigned long long>(on_wire),
            disk.back(), installed.added_mib, updated.added_mib);
    }
    const double wire_ratio = median(wire);
    const double time_ratio = median(update) / median(install);
    const double install_ratio = median(reference) / median(install);
    const double peak_disk = *std::max_element(disk.begin(), disk.end());
    const double added = std::max(*std::max_element(install_added.begin(), install_added.end()),
                                  *std::max_element(update_added.begin(), update_added.end()));
    std::printf("cache: %llu MiB in 1 MiB entries, %zu of them changed; runs: %d\n",
                static_cast<unsigned long long>(cache_mib), changed.size(), runs);
    std::printf("1%% update bytes on the wire/archive: median %.4f   target <= 0.02   %s\n", wire_ratio,
                verdict(wire_ratio <= 0.02));
    std::printf("1%% update time/first install time: median %.4f   target <= 0.05   %s\n", time_ratio,
                verdict(time_ratio <= 0.05));
    std::printf("first install (curl -o + bsdtar -x)/ours: median %.2f   target >= 1.5   %s\n", install_ratio,
                verdict(install_ratio >= 1.5));
    // The launcher's files are on the disk when it answers; the tools leave theirs to the cache.
    std::printf("like for like, the tools' files flushed (+ sync -f)/ours: median %.2f\n",
                median(flushed) / median(install));
    std::printf("first install peak disk beyond unpacked: %.1f MiB   target <= 64 MiB   %s\n", peak_disk,
                verdict(peak_disk <= 64));
    std::printf("peak resident added, install and update: %.1f MiB   target <= 64 MiB   %s\n", added,
                verdict(added <= 64));
    fs::remove_all(work);
    return 0;
}
