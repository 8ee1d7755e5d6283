#include "launch_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace morvane::testing {
namespace {

// A JVM starts in about a second here; the budget leaves room for a loaded machine.
constexpr auto kClientBudget = std::chrono::seconds(30);

std::vector<std::filesystem::path> files_with_extension(const std::filesystem::path& folder,
                                                        const std::string& extension) {
    std::vector<std::filesystem::path> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.path().extension() == extension) found.push_back(entry.path());
    return found;
}

ClientRun parse_run(const std::string& record) {
    ClientRun run;
    size_t first = record.find('\n');
    size_t second = record.find('\n', first + 1);
    run.working_folder = record.substr(0, first);
    run.start_ticks = std::stol(record.substr(first + 1, second - first - 1));
    std::string rest = record.substr(second + 1);
    size_t start = 0;
    while (start < rest.size()) {
        size_t end = rest.find('\0', start);
        run.argv.push_back(rest.substr(start, end - start));
        start = end + 1;
    }
    return run;
}

}  // namespace

std::vector<std::string> jvm_options() {
    return {"-Xmx2G",      "-Xms512M",
            "--add-opens", "java.base/java.lang=ALL-UNNAMED",
            "--add-opens", "java.base/java.util=ALL-UNNAMED",
            "--add-opens", "java.base/java.lang.reflect=ALL-UNNAMED"};
}

bool wait_until(const std::function<bool()>& check, std::chrono::milliseconds budget) {
    auto deadline = std::chrono::steady_clock::now() + budget;
    while (!check()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

void LaunchTest::install_client() const {
    std::filesystem::create_directories(local_dir());
    std::filesystem::copy_file(MORVANE_TEST_CLIENT_JAR, client_jar(),
                               std::filesystem::copy_options::overwrite_existing);
}

void LaunchTest::set_behaviour(const std::string& lines) const {
    write_text(local_dir() / "client-behaviour.txt", lines);
}

std::vector<ClientRun> LaunchTest::wait_for_runs(size_t count) const {
    auto runs_folder = local_dir() / "runs";
    bool arrived =
        wait_until([&] { return files_with_extension(runs_folder, ".run").size() >= count; }, kClientBudget);
    EXPECT_TRUE(arrived) << "fewer than " << count << " client runs were recorded";
    std::vector<ClientRun> runs;
    for (const auto& file : files_with_extension(runs_folder, ".run"))
        runs.push_back(parse_run(read_text(file)));
    std::sort(runs.begin(), runs.end(),
              [](const ClientRun& a, const ClientRun& b) { return a.start_ticks < b.start_ticks; });
    return runs;
}

bool LaunchTest::wait_for_exits(size_t count) const {
    auto runs_folder = local_dir() / "runs";
    return wait_until([&] { return files_with_extension(runs_folder, ".exit").size() >= count; },
                      kClientBudget);
}

bool LaunchTest::wait_for_launcher_log(const std::string& expected) const {
    return wait_until([&] { return launcher_log() == expected; }, kClientBudget);
}

ScopedPath::ScopedPath(const std::string& value) {
    const char* saved = std::getenv("PATH");
    m_saved = saved ? saved : "";
    ::setenv("PATH", value.c_str(), 1);
}

ScopedPath::~ScopedPath() {
    ::setenv("PATH", m_saved.c_str(), 1);
}

}  // namespace morvane::testing
