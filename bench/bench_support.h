#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/folders.h"

// What the download benchmarks share: timing, medians, memory figures, a run in a
// process of its own, a fresh home and the tools they are held against.

using BenchClock = std::chrono::steady_clock;

double seconds_since(BenchClock::time_point start);
double median(std::vector<double> values);

// A figure of /proc/self/status in MiB ("VmRSS", "VmHWM").
double status_mib(const std::string& key);

struct Run {
    double seconds = 0;
    double added_mib = 0;  // peak resident memory less that before the command
    bool ok = false;
};

// Runs the command in a fresh process, so that each starts from the same memory and
// its peak is its own.
Run in_own_process(const std::function<bool()>& command);

// The launcher's folders under an emptied home.
morvane::Folders fresh_home(const std::filesystem::path& home);

// Runs a tool and answers its time; a failure ends the benchmark.
double timed_tool(const std::string& program, const std::vector<std::string>& arguments);
