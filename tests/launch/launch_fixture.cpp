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

// Reads "count\n" and then that many NUL-terminated entries.
std::vector<std::string> read_list(const std::string& record, size_t& at) {
    size_t line_end = record.find('\n', at);
    size_t count = std::stoul(record.substr(at, line_end - at));
    at = line_end + 1;
    std::vector<std::string> entries;
    for (size_t index = 0; index < count; ++index) {
        size_t end = record.find('\0', at);
        entries.push_back(record.substr(at, end - at));
        at = end + 1;
    }
    return entries;
}

ClientRun parse_run(const std::string& record) {
    ClientRun run;
    size_t first = record.find('\n');
    size_t second = record.find('\n', first + 1);
    run.working_folder = record.substr(0, first);
    run.start_ticks = std::stol(record.substr(first + 1, second - first - 1));
    size_t at = second + 1;
    run.argv = read_list(record, at);
    run.jvm_options = read_list(record, at);
    run.class_path = read_list(record, at).at(0);
    run.program_arguments = read_list(record, at);
    run.open_files = read_list(record, at);
    return run;
}

}  // namespace

std::vector<std::string> ClientRun::arguments() const {
    std::vector<std::string> arguments;
    // The runtime hands a module option to the JVM joined to its value with '='.
    const std::string joined_option = "--add-opens=";
    for (const std::string& option : jvm_options) {
        if (option.rfind(joined_option, 0) == 0) {
            arguments.push_back("--add-opens");
            arguments.push_back(option.substr(joined_option.size()));
        } else {
            arguments.push_back(option);
        }
    }
    arguments.push_back("-jar");
    arguments.push_back(class_path);
    arguments.insert(arguments.end(), program_arguments.begin(), program_arguments.end());
    return arguments;
}

std::vector<std::string> jvm_options() {
    return {"-Xmx2G",
            "-Xms512M",
            "--add-opens",
            "java.base/java.lang=ALL-UNNAMED",
            "--add-opens",
            "java.base/java.util=ALL-UNNAMED",
            "--add-opens",
            "java.base/java.lang.reflect=ALL-UNNAMED",
            "-XX:-UsePerfData",
            "-XX:ErrorFile=/dev/null",
            "-XX:-CreateCoredumpOnCrash"};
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
