// Unpacks a generated game cache (about 300 MiB in about 5,000 files, mixed sizes,
// deflate, zstd and stored entries) with our unpacking code and with `bsdtar -xf`
// into fresh folders and prints the time ratio (ours / bsdtar, target <= 1.0). Our
// unpacking makes its files durable with one sync before it answers and bsdtar flushes
// nothing, so beside it stands the like-for-like floor, `bsdtar -xf` followed by
// `sync -f` on the game folder: the same files on the disk the cheapest way.
// `unzip` cannot read zstd entries, so it is compared on a second archive holding
// the same files with deflate in place of zstd. Then hashes 1 GiB in memory with
// our SHA-256 and the same bytes from tmpfs with `sha256sum` and prints the
// throughput ratio (ours / sha256sum, target >= 1.0).
//
//     unpack_bench [work folder] [runs]     (defaults: a folder under /tmp, 3 runs)

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "archive/zip_extract.h"
#include "crypto/sha256.h"
#include "platform/confined_folder.h"
#include "platform/process.h"
#include "support/cli_runner.h"
#include "support/zip_writer.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using morvane::testing::ZipMethod;

constexpr double kMiB = 1024.0 * 1024.0;

// A xorshift generator: the fixed seeds give the same archives and hash input on every run, so
// times can be compared between builds. The seed must not be zero, since shifts and XORs of zero
// stay zero for good.
class Random {
public:
    explicit Random(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t next() {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        return m_state;
    }
    // The remainder is slightly uneven but close enough for sizes and word picks. The bound must
    // not be zero.
    std::uint64_t below(std::uint64_t bound) { return next() % bound; }

private:
    std::uint64_t m_state;
};

// Game data is a mix of text-like, compressible data and already compressed media.
std::string file_content(Random& random, size_t size, bool compressible) {
    static const char* const kWords[] = {"tile",    "sprite", "npc",   "quest", "0x3f",  "region",
                                         "item",    "{",      "}",     "\n",    "spawn", "12",
                                         "texture", "=",      "model", "anim"};
    std::string content;
    // The loops below stop at the first length that reaches the size, so they overshoot by at most
    // 7 bytes. The spare 16 hold that without another allocation.
    content.reserve(size + 16);
    if (compressible) {
        while (content.size() < size) (content += kWords[random.below(16)]) += ' ';
    } else {
        // Raw generator output has next to no redundancy, which stands in for media that is
        // already compressed. A size of 513 takes 65 values, 520 bytes, and is cut back to 513
        // below.
        while (content.size() < size) {
            std::uint64_t value = random.next();
            content.append(reinterpret_cast<const char*>(&value), sizeof value);
        }
    }
    content.resize(size);
    return content;
}

// The order of the tests matters: index 100 divides by both 50 and 5 and has to count as large.
// That leaves 1,000 - 100 = 900 medium files.
size_t file_size(Random& random, int index) {
    if (index % 50 == 0) return 700'000 + random.below(2'000'000);  // 100 large files
    if (index % 5 == 0) return 60'000 + random.below(120'000);      // 900 medium files
    return 512 + random.below(15'000);                              // 4,000 small files
}

struct Archives {
    std::string mixed;    // deflate, zstd and stored
    std::string no_zstd;  // the same files, deflate where the other has zstd
    size_t files = 0;
    size_t bytes = 0;
};

// Builds both archives in memory from one stream of random draws. Each file's content is made once
// and added to both, so the two differ only in the method of the zstd entries. Adding, dropping or
// reordering a draw changes every file after it, and with it the meaning of earlier figures.
Archives make_archives() {
    Random random(20240517);
    morvane::testing::ZipWriter mixed;
    morvane::testing::ZipWriter no_zstd;
    Archives archives;
    for (int index = 0; index < 5000; ++index) {
        // Each folder entry goes in ahead of its 100 files: index 200 adds data/region2/, which
        // then takes files 200 to 299.
        if (index % 100 == 0) {
            std::string folder = "data/region" + std::to_string(index / 100) + "/";
            mixed.add({.name = folder, .method = ZipMethod::Stored});
            no_zstd.add({.name = folder, .method = ZipMethod::Stored});
        }
        bool compressible = random.below(10) < 6;
        std::string content = file_content(random, file_size(random, index), compressible);
        // About four files in ten are incompressible and stored. The rest alternate by index, so
        // file 12 would be deflate and file 13 zstd if both were compressible.
        ZipMethod method =
            !compressible ? ZipMethod::Stored : (index % 2 == 0 ? ZipMethod::Deflate : ZipMethod::Zstd);
        std::string name =
            "data/region" + std::to_string(index / 100) + "/file" + std::to_string(index) + ".bin";
        mixed.add({.name = name, .content = content, .method = method});
        no_zstd.add({.name = name,
                     .content = content,
                     .method = method == ZipMethod::Zstd ? ZipMethod::Deflate : method});
        // Only the generated files are counted, not the folder entries or cache_version.txt.
        archives.files += 1;
        archives.bytes += content.size();
    }
    mixed.add({.name = "cache_version.txt", .content = "bench", .method = ZipMethod::Stored});
    no_zstd.add({.name = "cache_version.txt", .content = "bench", .method = ZipMethod::Stored});
    archives.mixed = mixed.finish();
    archives.no_zstd = no_zstd.finish();
    return archives;
}

// The stream closes as this returns, so the whole file has been handed to the system before a tool
// opens it.
void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

double seconds_of(const std::function<void()>& work) {
    auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Opening the folders and the archive is part of the measured time, as it is for the tools. A
// failure ends the program, so a partial unpack can't pass for a fast one.
void unpack_ours(const fs::path& archive, const fs::path& target) {
    auto source = morvane::platform::ConfinedFolder::open(archive.parent_path()).value();
    const std::string name[] = {archive.filename().string()};
    auto file = source.open_for_reading(name).value();
    auto folder = morvane::platform::ConfinedFolder::open(target).value();
    if (auto failure = morvane::unpack_zip(file, folder)) {
        std::fprintf(stderr, "our unpacking failed: %s\n", failure->message.c_str());
        std::exit(1);
    }
}

std::string program_path(const std::string& name) {
    auto found = morvane::platform::find_program(name);
    if (!found) {
        std::fprintf(stderr, "%s is not installed\n", name.c_str());
        std::exit(1);
    }
    return found->string();
}

// The time of a tool includes finding it and starting its process, a small fixed cost beside
// unpacking hundreds of MiB or hashing 1 GiB.
void run_tool(const std::string& program, const std::vector<std::string>& arguments) {
    auto run = morvane::testing::run_program(program_path(program), arguments);
    if (run.exit_code != 0) {
        std::fprintf(stderr, "%s failed (%d): %s\n", program.c_str(), run.exit_code, run.err.c_str());
        std::exit(1);
    }
}

// The best of `runs` into a fresh folder each time; the folder is removed untimed.
double best_unpack(const fs::path& work, const std::string& label, int runs,
                   const std::function<void(const fs::path&)>& unpack) {
    // Higher than any real run, so the first run replaces it; runs must be at least 1, which main
    // sees to. The minimum is kept because other load on the machine can only add time.
    double best = 1e9;
    for (int run = 0; run < runs; ++run) {
        fs::path target = work / (label + "-" + std::to_string(run));
        // A broken-off run with the same work folder may have left files here, and overwriting
        // them would cost a different time than creating them.
        fs::remove_all(target);
        fs::create_directories(target);
        best = std::min(best, seconds_of([&] { unpack(target); }));
        fs::remove_all(target);
    }
    return best;
}

void bench_unpacking(const fs::path& work, int runs) {
    std::printf("generating the cache archives...\n");
    Archives archives = make_archives();
    const fs::path mixed = work / "cache-mixed.zip";
    const fs::path no_zstd = work / "cache-deflate.zip";
    write_file(mixed, archives.mixed);
    write_file(no_zstd, archives.no_zstd);
    std::printf("cache: %zu files, %.1f MiB unpacked; archives %.1f MiB (mixed), %.1f MiB (no zstd)\n",
                archives.files, archives.bytes / kMiB, archives.mixed.size() / kMiB,
                archives.no_zstd.size() / kMiB);

    double ours_mixed =
        best_unpack(work, "ours-mixed", runs, [&](const fs::path& t) { unpack_ours(mixed, t); });
    double bsdtar = best_unpack(work, "bsdtar", runs, [&](const fs::path& t) {
        run_tool("bsdtar", {"-xf", mixed.string(), "-C", t.string()});
    });
    double bsdtar_flushed = best_unpack(work, "bsdtar-flushed", runs, [&](const fs::path& t) {
        run_tool("bsdtar", {"-xf", mixed.string(), "-C", t.string()});
        run_tool("sync", {"-f", t.string()});
    });
    double ours_deflate =
        best_unpack(work, "ours-deflate", runs, [&](const fs::path& t) { unpack_ours(no_zstd, t); });
    double unzip = best_unpack(work, "unzip", runs, [&](const fs::path& t) {
        run_tool("unzip", {"-oq", no_zstd.string(), "-d", t.string()});
    });
    std::printf(
        "unpack mixed archive:    ours %.3f s, bsdtar %.3f s, ratio ours/bsdtar %.2f (target <= 1.0)\n",
        ours_mixed, bsdtar, ours_mixed / bsdtar);
    std::printf("unpack mixed like for like: bsdtar + sync -f %.3f s, ratio ours/flushed bsdtar %.2f\n",
                bsdtar_flushed, ours_mixed / bsdtar_flushed);
    std::printf("unpack deflate archive:  ours %.3f s, unzip  %.3f s, ratio ours/unzip  %.2f\n", ours_deflate,
                unzip, ours_deflate / unzip);
    fs::remove(mixed);
    fs::remove(no_zstd);
}

void bench_sha256(int runs) {
    const size_t size = 1024ull * 1024 * 1024;
    std::string bytes(size, '\0');
    Random random(7);
    // The size is a multiple of 8, so whole values fill the buffer to its last byte.
    for (size_t at = 0; at + 8 <= size; at += 8) {
        std::uint64_t value = random.next();
        std::memcpy(bytes.data() + at, &value, 8);
    }
    // A file in shared memory spares sha256sum the disk, so both sides hash from memory, though
    // the tool still has to read through the file system.
    const fs::path on_tmpfs = "/dev/shm/morvane-sha256-bench.bin";
    write_file(on_tmpfs, bytes);
    std::string ours_digest;
    double ours = 1e9;
    double tool = 1e9;
    for (int run = 0; run < runs; ++run) {
        ours = std::min(ours, seconds_of([&] { ours_digest = morvane::sha256_hex(bytes); }));
        tool = std::min(tool, seconds_of([&] { run_tool("sha256sum", {on_tmpfs.string()}); }));
    }
    // One more untimed run fetches the tool's digest, since run_tool drops the output. The line
    // starts with 64 hex digits followed by the file name, hence the cut; a mismatch ends the
    // program before any speed is printed.
    auto check = morvane::testing::run_program(program_path("sha256sum"), {on_tmpfs.string()});
    fs::remove(on_tmpfs);
    if (check.out.substr(0, 64) != ours_digest) {
        std::fprintf(stderr, "digests differ: %s vs %s\n", ours_digest.c_str(), check.out.c_str());
        std::exit(1);
    }
    // Both hash 1024 MiB, so the throughput ratio is the inverse of the time ratio. With ours at
    // 0.5 s and the tool at 0.8 s this prints 2048 and 1280 MiB/s and a ratio of 1.60.
    std::printf(
        "sha256 1 GiB:            ours %.0f MiB/s, sha256sum %.0f MiB/s, ratio ours/sha256sum %.2f (target "
        ">= 1.0)\n",
        1024 / ours, 1024 / tool, tool / ours);
}

}  // namespace

int main(int argc, char** argv) {
    fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "morvane-unpack-bench";
    // Text that isn't a number reads as 0 and is raised to 1, so there is always a time to report.
    int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    fs::create_directories(work);
    bench_unpacking(work, runs);
    bench_sha256(runs);
    // The work folder goes with everything in it, even one named on the command line, so it should
    // hold nothing worth keeping.
    fs::remove_all(work);
    return 0;
}
