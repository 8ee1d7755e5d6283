#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <thread>

#include "content_support.h"
#include "core/json.h"
#include "platform/confined_folder.h"
#include "support/disk_usage.h"
#include "support/nginx_site.h"
#include "support/sandbox.h"
#include "support/zip_writer.h"
#include "updates/archive_indexer.h"
#include "updates/cache_check.h"
#include "updates/cache_download.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using testing::bytes_under;
using testing::read_text;
using testing::write_text;

constexpr std::size_t kFiles = 1000;
constexpr std::size_t kFileBytes = 100 * 1024;
constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

using Files = std::map<std::string, std::string>;

std::string noise(unsigned seed) {
    std::mt19937_64 generator(seed);
    std::string bytes(kFileBytes, '\0');
    for (std::size_t at = 0; at < bytes.size(); at += 8) {
        const std::uint64_t value = generator();
        std::memcpy(bytes.data() + at, &value, std::min<std::size_t>(8, bytes.size() - at));
    }
    return bytes;
}

Files release(const std::string& version, const std::set<std::size_t>& changed = {}) {
    Files files{{"cache_version.txt", version}};
    for (std::size_t n = 0; n < kFiles; ++n)
        files["data/" + std::to_string(n) + ".bin"] =
            noise(static_cast<unsigned>(changed.contains(n) ? n + 5000 : n));
    return files;
}

class NginxWebsite : public testing::SandboxedTest {
protected:
    // Writes the cache with its index where the launcher looks for them, the version last.
    void publish(const Files& files) {
        std::vector<testing::ZipEntrySpec> entries{{.name = "data/", .method = testing::ZipMethod::Stored}};
        for (const auto& [name, content] : files)
            entries.push_back({.name = name, .content = content, .method = testing::ZipMethod::Stored});
        const fs::path folder = site() / "download/morvane";
        fs::create_directories(folder);
        archive_size = testing::make_zip(entries).size();
        write_text(folder / "cache.zip", testing::make_zip(entries));
        auto opened = platform::ConfinedFolder::open(folder);
        auto index = index_archive(*opened->open_for_reading(std::array<std::string, 1>{"cache.zip"}));
        ASSERT_TRUE(index.ok()) << index.error();
        write_text(folder / "cache.zip.index.json", dump_compact(to_json(*index)));
        write_text(folder / "cache_version.txt", files.at("cache_version.txt"));
    }

    void update_ok(const Settings& settings) {
        auto checked = check_cache_updates(settings, folders());
        ASSERT_TRUE(checked.ok()) << checked.error();
        ASSERT_TRUE(checked->update_available);
        auto downloaded = download_cache(nullptr, settings, folders());
        ASSERT_TRUE(downloaded.ok()) << downloaded.error();
    }

    bool game_folder_holds(const Files& files) const {
        for (const auto& [name, content] : files)
            if (!fs::exists(game_folder() / name) || read_text(game_folder() / name) != content) return false;
        return true;
    }

    fs::path site() const { return sandbox() / "site"; }
    std::uint64_t archive_size = 0;
};

TEST_F(NginxWebsite, AOnePercentUpdateCostsWhatChangedAndAFirstInstallNoSecondCopy) {
    if (!fs::exists(testing::kNginxPath)) GTEST_SKIP() << "nginx is not installed";
    publish(release("1"));
    testing::NginxSite nginx(sandbox() / "nginx", site());
    ASSERT_TRUE(nginx.running());
    const Settings settings = testing::website_settings(nginx.origin());

    // The first install never holds the archive beside what it unpacked.
    const std::uint64_t peak =
        testing::peak_bytes_during(home(), std::chrono::milliseconds(2), [&] { update_ok(settings); });
    const std::uint64_t unpacked = bytes_under(game_folder());
    EXPECT_GT(unpacked, 96 * kMiB);
    EXPECT_LE(peak, unpacked + 64 * kMiB) << "peak " << peak << ", unpacked " << unpacked;
    EXPECT_TRUE(game_folder_holds(release("1")));

    // Ten of the thousand files change.
    std::set<std::size_t> changed;
    for (std::size_t n = 50; n < kFiles; n += 100) changed.insert(n);
    publish(release("2", changed));
    nginx.forget_requests();
    update_ok(settings);
    EXPECT_TRUE(game_folder_holds(release("2", changed)));
    const std::uint64_t on_the_wire = nginx.bytes_on_the_wire();
    RecordProperty("update_bytes_on_the_wire", std::to_string(on_the_wire));
    RecordProperty("archive_bytes", std::to_string(archive_size));
    RecordProperty("install_peak_beyond_unpacked", std::to_string(peak > unpacked ? peak - unpacked : 0));
    EXPECT_LE(on_the_wire, archive_size / 50) << nginx.log();
    EXPECT_GE(on_the_wire, changed.size() * kFileBytes);
    // The changed entries lie far apart: asked for together, in requests for several spans.
    const std::string log = nginx.log();
    const auto range = log.find("\"bytes=");
    ASSERT_NE(range, std::string::npos) << log;
    EXPECT_NE(log.substr(range, log.find('"', range + 1) - range).find(','), std::string::npos) << log;
}

}  // namespace
}  // namespace morvane
