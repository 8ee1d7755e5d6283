#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "content_support.h"
#include "core/json.h"
#include "platform/confined_folder.h"
#include "support/sandbox.h"
#include "support/zip_writer.h"
#include "updates/archive_indexer.h"
#include "updates/cache_check.h"
#include "updates/cache_download.h"

extern char** environ;

namespace morvane {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::write_text;

constexpr const char* kNginx = "/usr/sbin/nginx";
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

int free_port() {
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
}

std::uint64_t bytes_under(const fs::path& folder) {
    std::uint64_t total = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code size_error;
        if (it->is_regular_file(size_error)) total += it->file_size(size_error);
    }
    return total;
}

// nginx from Debian on loopback, serving the website folder as a website does, with a
// log of every request's bytes both ways, headers included.
class Nginx {
public:
    Nginx(const fs::path& folder, const fs::path& site) : m_folder(folder), m_port(free_port()) {
        fs::create_directories(folder / "temp");
        std::ostringstream config;
        config << "daemon off;\nmaster_process off;\npid " << (folder / "nginx.pid").string() << ";\n"
               << "error_log " << (folder / "error.log").string() << ";\nevents {}\nhttp {\n"
               << "  log_format wire '$request_length $bytes_sent $status \"$request\" \"$http_range\"';\n"
               << "  access_log " << log_path().string() << " wire;\n"
               << "  client_body_temp_path " << (folder / "temp").string() << ";\n"
               << "  default_type application/octet-stream;\n"
               << "  server {\n    listen 127.0.0.1:" << m_port << ";\n    root " << site.string()
               << ";\n  }\n}\n";
        write_text(folder / "nginx.conf", config.str());
        const std::string config_path = (folder / "nginx.conf").string();
        const std::string prefix = folder.string() + "/";
        std::vector<std::string> words{kNginx, "-p", prefix, "-c", config_path};
        std::vector<char*> argv;
        for (auto& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&m_pid, kNginx, nullptr, nullptr, argv.data(), environ) != 0) m_pid = -1;
        wait_until_listening();
    }
    ~Nginx() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }

    bool running() const { return m_pid > 0; }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    fs::path log_path() const { return m_folder / "access.log"; }
    void forget_requests() { write_text(log_path(), ""); }
    // Every request and answer since the last forget_requests, in bytes on the wire.
    std::uint64_t bytes_on_the_wire() const {
        std::ifstream log(log_path());
        std::uint64_t total = 0;
        for (std::uint64_t request = 0, answer = 0; log >> request >> answer;) {
            total += request + answer;
            log.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
        }
        return total;
    }
    std::string log() const { return read_text(log_path()); }

private:
    void wait_until_listening() {
        for (int attempt = 0; attempt < 200 && m_pid > 0; ++attempt) {
            const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<uint16_t>(m_port));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const bool open = ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            ::close(probe);
            if (open) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    }

    fs::path m_folder;
    int m_port;
    pid_t m_pid = -1;
};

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
    if (!fs::exists(kNginx)) GTEST_SKIP() << "nginx is not installed";
    publish(release("1"));
    Nginx nginx(sandbox() / "nginx", site());
    ASSERT_TRUE(nginx.running());
    const Settings settings = testing::website_settings(nginx.origin());

    // The first install never holds the archive beside what it unpacked.
    std::atomic<bool> installing{true};
    std::uint64_t peak = 0;
    std::thread sampler([&] {
        while (installing) {
            peak = std::max(peak, bytes_under(home()));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    update_ok(settings);
    installing = false;
    sampler.join();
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
    EXPECT_NE(nginx.log().find("\"bytes="), std::string::npos) << nginx.log();
}

}  // namespace
}  // namespace morvane
