#include "bench_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "support/cli_runner.h"

namespace fs = std::filesystem;

double seconds_since(BenchClock::time_point start) {
    return std::chrono::duration<double>(BenchClock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double status_mib(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key + ":", 0) == 0)
            return std::strtod(line.c_str() + key.size() + 1, nullptr) / 1024.0;
    return -1;
}

Run in_own_process(const std::function<bool()>& command) {
    int result[2];
    if (pipe(result) != 0) std::exit(2);
    pid_t pid = fork();
    if (pid == 0) {
        close(result[0]);
        Run run;
        const double before = status_mib("VmRSS");
        auto start = BenchClock::now();
        run.ok = command();
        run.seconds = seconds_since(start);
        run.added_mib = status_mib("VmHWM") - before;
        (void)!write(result[1], &run, sizeof run);
        std::_Exit(0);
    }
    close(result[1]);
    Run run;
    if (read(result[0], &run, sizeof run) != sizeof run) run.ok = false;
    close(result[0]);
    waitpid(pid, nullptr, 0);
    return run;
}

morvane::Folders fresh_home(const fs::path& home) {
    fs::remove_all(home);
    morvane::Folders folders({.roaming_launcher = home / "roaming",
                              .local_launcher = home / "local",
                              .game = home / "game",
                              .temporary = home / "tmp"});
    for (const auto& folder : {folders.roaming_launcher_dir(), folders.local_launcher_dir(),
                               folders.game_dir(), folders.temp_dir()})
        fs::create_directories(folder);
    return folders;
}

double timed_tool(const std::string& program, const std::vector<std::string>& arguments) {
    auto start = BenchClock::now();
    auto run = morvane::testing::run_program(program, arguments);
    double took = seconds_since(start);
    if (run.exit_code != 0) {
        std::fprintf(stderr, "%s failed: %s\n", program.c_str(), run.err.c_str());
        std::exit(5);
    }
    return took;
}
