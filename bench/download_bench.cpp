// Downloads one large body from a loopback server, through download_with_progress
// and through the curl command-line tool writing to /dev/null, and prints the
// throughput ratio (ours / curl) and our peak resident memory against its target.
//
//     download_bench [MiB] [runs]        (defaults: 256 MiB, 5 runs each)
//
// Each tool first runs once unmeasured, so neither pays for a cold start alone; the
// runs then alternate. Both the medians and the best runs are compared, since on a
// shared machine the best run is the one least disturbed by other work.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "download/download.h"
#include "server_process.h"
#include "support/cli_runner.h"
#include "support/test_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using morvane::testing::Reply;

constexpr double kMiB = 1024.0 * 1024.0;

// The body is made in the server's own process, so it does not count toward the
// downloader's resident memory.
void serve_body(morvane::testing::TestServer& server, std::size_t body_size) {
    std::string body(body_size, '\0');
    body.replace(0, 4, "PK\x03\x04", 4);
    for (std::size_t i = 4; i < body.size(); ++i) body[i] = static_cast<char>(i * 31 % 251);
    server.serve("/cache.zip", Reply{.body = std::move(body), .chunk_size = 256 * 1024});
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double run_ours(const std::string& url, std::size_t body_size) {
    auto start = Clock::now();
    auto client = morvane::new_http_client(600, morvane::Settings{});
    if (!client.ok()) std::exit(3);
    auto body = morvane::download_with_progress(nullptr, *client, url, "Downloading game cache...",
                                                std::nullopt, morvane::PayloadKind::ZipArchive);
    double took = seconds_since(start);
    if (!body.ok() || body->size() != body_size) {
        std::fprintf(stderr, "download failed: %s\n", body.ok() ? "wrong size" : body.error().c_str());
        std::exit(4);
    }
    return took;
}

double run_curl(const std::string& url) {
    auto start = Clock::now();
    auto run = morvane::testing::run_program("/usr/bin/curl", {"-s", "-f", "-o", "/dev/null", url});
    double took = seconds_since(start);
    if (run.exit_code != 0) {
        std::fprintf(stderr, "curl failed: %s\n", run.err.c_str());
        std::exit(5);
    }
    return took;
}

// CPU seconds (user + system) used so far by this process or by its waited-for children.
double cpu_seconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    auto seconds = [](timeval t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double peak_resident_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
    int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    std::size_t body_size = mib << 20;
    auto server = std::make_unique<ServerProcess>(
        [body_size](morvane::testing::TestServer& site) { serve_body(site, body_size); });
    std::string url = server->origin() + "/cache.zip";

    run_curl(url);
    run_ours(url, body_size);
    std::vector<double> ours, curl, ours_cpu, curl_cpu;
    for (int run = 0; run < runs; ++run) {
        double children_before = cpu_seconds(RUSAGE_CHILDREN);
        curl.push_back(run_curl(url));
        curl_cpu.push_back(cpu_seconds(RUSAGE_CHILDREN) - children_before);
        double self_before = cpu_seconds(RUSAGE_SELF);
        ours.push_back(run_ours(url, body_size));
        ours_cpu.push_back(cpu_seconds(RUSAGE_SELF) - self_before);
        std::printf("run %d: ours %.3f s (%.0f MiB/s), curl %.3f s (%.0f MiB/s)\n", run + 1, ours.back(),
                    mib / ours.back(), curl.back(), mib / curl.back());
    }
    server.reset();

    double ratio = median(curl) / median(ours);
    double best_ratio =
        *std::min_element(curl.begin(), curl.end()) / *std::min_element(ours.begin(), ours.end());
    double peak = peak_resident_mib();
    double target = 1.15 * static_cast<double>(body_size) / kMiB + 40.0;
    std::printf("body: %zu MiB, runs: %d each\n", mib, runs);
    std::printf("cpu per download (median): ours %.3f s, curl %.3f s\n", median(ours_cpu), median(curl_cpu));
    std::printf("throughput ours/curl: median %.2f, best %.2f   target >= 0.90   %s\n", ratio, best_ratio,
                ratio >= 0.9 ? "met" : "NOT MET");
    std::printf(
        "peak resident: %.1f MiB = %.2f x body   target peak <= 1.15 x body + 40 MiB = %.1f MiB   %s\n", peak,
        peak * kMiB / static_cast<double>(body_size), target, peak <= target ? "met" : "NOT MET");
    return 0;
}
