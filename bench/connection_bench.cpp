// Counts the connections a warm start-up opens to each origin: the commands the page
// runs at start-up, one after another, against a website and a content host over TLS
// on loopback that hold every document the launcher asks for, with the client, its
// manifest and the cache already installed.
//
//     connection_bench
//
// Measured twice, on fresh servers each time: with nothing kept between commands (each
// command in a morvane-cli process of its own, which is how every command ran before
// connections were shared), and as the launcher runs them (every command in one process,
// through the command table on a pool of worker threads, each awaited before the next).
// The target is at most one connection per origin.
//
// Then the launcher's way once more against the same documents kept as targets of signed
// metadata, with a root built in: a first start brings the metadata, and a warm start
// after it is counted against the unsigned one. The target is at most two requests more:
// the framework's own order asks whether a next root exists, then for the timestamp, and
// nothing more when neither changed.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <vector>

#include "commands.h"
#include "core/folders.h"
#include "core/thread_pool.h"
#include "core/version.h"
#include "crypto/sha256.h"
#include "repository.h"
#include "support/cli_runner.h"
#include "support/test_server.h"
#include "trust/document_trust.h"

namespace {

namespace fs = std::filesystem;
using morvane::testing::Connections;
using morvane::testing::TestServer;
using morvane::testing::Tls;

struct Step {
    const char* command;
};

// The page's start-up, in its order: the news, then the update check (launcher, client,
// cache). Nothing needs downloading, so no download command follows a check.
constexpr Step kStartup[] = {
    {"fetch_updates"},     {"get_launcher_version"}, {"check_launcher_updates"},
    {"check_for_updates"}, {"check_cache_updates"},
};

constexpr const char* kClientVersion = "bench-1";
constexpr const char* kCacheVersion = "bench-cache-1";

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "connection_bench: %s\n", why.c_str());
    std::exit(1);
}

void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The installed client, its manifest and the unpacked cache, as a previous start left them.
void install_warm_state(const morvane::Folders& folders) {
    write_file(folders.local_launcher_dir() / "client.jar", std::string("PK\x03\x04", 4) + "client");
    write_file(folders.local_launcher_dir() / "manifest.json",
               std::string(R"({"latest": {"standalone": ")") + kClientVersion + R"("}, "files": []})");
    write_file(folders.game_dir() / "cache_version.txt", kCacheVersion);
}

struct Document {
    bool on_content_host;
    std::string path;
    std::string body;
};

// Every document of a warm start-up: the remote configuration moves the cache's files to
// the content host, the rest stays on the website.
std::vector<Document> documents(const TestServer& content_host) {
    const std::string launcher = std::string(R"({"version": ")") + morvane::kLauncherVersion +
                                 R"(", "mandatory": false, "changelog": "", "platforms": {}})";
    return {
        {false, "/api/launcher/config",
         R"({"cache": {"version_url": ")" + content_host.url("/cache_version.txt") +
             R"(", "download_url": ")" + content_host.url("/cache.zip") + R"("}})"},
        {false, "/download/launcher/manifest.json", launcher},
        {false, "/download/launcher/published.json", launcher},
        {false, "/manifest.json",
         std::string(R"({"latest": {"standalone": ")") + kClientVersion + R"("}, "files": []})"},
        {false, "/api/updates/latest", R"({"success": true, "updates": []})"},
        {true, "/cache_version.txt", std::string(kCacheVersion) + "\n"},
    };
}

void publish(TestServer& website, TestServer& content_host) {
    for (const Document& document : documents(content_host))
        (document.on_content_host ? content_host : website).serve_text(document.path, document.body);
}

// The same documents as targets of a repository the website serves; answers its root.
std::string publish_signed(TestServer& website, TestServer& content_host, const fs::path& work) {
    publish(website, content_host);
    const fs::path tree = work / ("site-" + std::to_string(website.port()));
    morvane::publish::Written written;
    for (const Document& document : documents(content_host)) {
        write_file(tree / document.path.substr(1), document.body);
        written.push_back(tree / document.path.substr(1));
    }
    const morvane::publish::RepositoryKeys keys{work / "keys" / tree.filename() / "online",
                                                work / "keys" / tree.filename() / "root"};
    morvane::publish::NewRepository repository{tree, keys};
    if (auto made = morvane::publish::init_repository(repository); !made.ok()) fail(made.error());
    if (auto listed = morvane::publish::publish_targets(tree, keys.online, written, {}); !listed.ok())
        fail(listed.error());
    website.serve_folder("/tuf/", tree / "tuf");
    // Under consistent snapshots the launcher asks for each target by its hash.
    for (const Document& document : documents(content_host)) {
        const std::size_t slash = document.path.rfind('/');
        const std::string hashed = document.path.substr(0, slash + 1) + morvane::sha256_hex(document.body) +
                                   "." + document.path.substr(slash + 1);
        (document.on_content_host ? content_host : website).serve_text(hashed, document.body);
    }
    return read_file(tree / "tuf/1.root.json");
}

struct Count {
    std::size_t website_connections = 0;
    std::size_t website_requests = 0;
    std::size_t content_connections = 0;
    std::size_t content_requests = 0;
};

// Each command in its own morvane-cli process: nothing outlives a command.
void run_separately(const std::string& origin, const std::string& trust) {
    for (const Step& step : kStartup) {
        auto run =
            morvane::testing::run_cli({"--website", origin, "--tls-ca", trust, "invoke", step.command});
        if (run.exit_code != 0 || run.out.rfind(R"({"ok":)", 0) != 0)
            fail(std::string(step.command) + " failed: " + run.out + run.err);
    }
}

// Every command in this process, the way the window shell runs them.
void run_in_one_process(const std::string& origin, const std::string& trust, const morvane::Folders& folders,
                        const std::string& root = "") {
    morvane::Settings settings = morvane::builtin_settings();
    settings.website_origin = origin;
    settings.tls_ca_file = trust;
    settings.tuf_root = root;
    morvane::CommandContext context{settings, folders, nullptr, nullptr};
    morvane::ThreadPool pool(4, morvane::launcher_log_failures(folders));
    for (const Step& step : kStartup) {
        std::promise<morvane::CommandAnswer> answered;
        morvane::handle_command(
            morvane::command_table(), step.command, morvane::Json::object(), context, pool,
            [&answered](morvane::CommandAnswer answer) { answered.set_value(std::move(answer)); });
        auto answer = answered.get_future().get();
        if (!answer.ok()) fail(std::string(step.command) + " failed: " + answer.error());
    }
}

template <typename Run>
Count measure(const fs::path& work, Run run) {
    TestServer website(Tls::On, Connections::KeepAlive);
    TestServer content_host(Tls::On, Connections::KeepAlive);
    publish(website, content_host);
    const fs::path trust = work / ("trust-" + std::to_string(website.port()) + ".pem");
    write_file(trust, read_file(website.ca_file()) + read_file(content_host.ca_file()));
    run(website.origin(), trust.string());
    return Count{website.connections(), website.requests().size(), content_host.connections(),
                 content_host.requests().size()};
}

// A warm start with a root built in, after a first start that brought the metadata.
Count measure_signed(const fs::path& work, const morvane::Folders& folders) {
    TestServer website(Tls::On, Connections::KeepAlive);
    TestServer content_host(Tls::On, Connections::KeepAlive);
    const std::string root = publish_signed(website, content_host, work);
    const fs::path trust = work / ("trust-" + std::to_string(website.port()) + ".pem");
    write_file(trust, read_file(website.ca_file()) + read_file(content_host.ca_file()));
    run_in_one_process(website.origin(), trust.string(), folders, root);
    morvane::forget_recent_refreshes();
    const std::size_t website_before = website.requests().size();
    const std::size_t content_before = content_host.requests().size();
    run_in_one_process(website.origin(), trust.string(), folders, root);
    std::printf("signed warm start asked for:");
    const auto paths = website.paths();
    for (std::size_t i = website_before; i < paths.size(); ++i)
        if (paths[i].starts_with("/tuf/")) std::printf(" %s", paths[i].c_str());
    std::printf("\n");
    return Count{0, website.requests().size() - website_before, 0,
                 content_host.requests().size() - content_before};
}

void print(const char* label, const Count& count) {
    std::printf(
        "%s: website %zu connection(s) for %zu requests, content host %zu connection(s) for %zu requests\n",
        label, count.website_connections, count.website_requests, count.content_connections,
        count.content_requests);
}

}  // namespace

int main() {
    char work_template[] = "/tmp/morvane-connection-bench.XXXXXX";
    if (mkdtemp(work_template) == nullptr) fail("cannot make a work folder");
    const fs::path work = work_template;
    // The in-process run and the morvane-cli processes find the same folders under HOME.
    setenv("HOME", (work / "home").c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DATA_HOME");
    const morvane::Folders folders = morvane::known_launcher_folders();
    install_warm_state(folders);

    std::printf("warm start-up:");
    for (const Step& step : kStartup) std::printf(" %s", step.command);
    std::printf("\n");
    Count before = measure(
        work, [&](const std::string& origin, const std::string& trust) { run_separately(origin, trust); });
    Count after = measure(work, [&](const std::string& origin, const std::string& trust) {
        run_in_one_process(origin, trust, folders);
    });
    print("before (nothing kept between commands)", before);
    print("after (the launcher, one process)", after);
    std::printf("connections per origin before: max %zu\n",
                std::max(before.website_connections, before.content_connections));
    std::printf("connections per origin after: max %zu (target <= 1)\n",
                std::max(after.website_connections, after.content_connections));
    const Count signed_start = measure_signed(work, folders);
    const std::size_t unsigned_requests = after.website_requests + after.content_requests;
    const std::size_t signed_requests = signed_start.website_requests + signed_start.content_requests;
    std::printf("signed warm start: %zu requests, unsigned %zu: extra %zu (target <= 2)\n", signed_requests,
                unsigned_requests, signed_requests - unsigned_requests);
    fs::remove_all(work);
    return 0;
}
