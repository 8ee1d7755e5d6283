#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/cli_runner.h"
#include "support/wine_prefix.h"

// What the tests under Wine share: the Windows build's harness, the Wine prefix it runs
// in (kept between runs, since making one takes half a minute) and the prefix's user.
namespace morvane::testing::wine {

inline const std::filesystem::path kWindowsCli = MORVANE_WINDOWS_CLI;
inline const std::filesystem::path kPrefix = MORVANE_WINE_PREFIX;

// Why a test cannot run: empty when the Windows build's harness is there.
inline std::string missing_windows_build() {
    if (std::filesystem::exists(kWindowsCli)) return {};
    return "No Windows build: " + kWindowsCli.string() +
           " is missing (build morvane-cli there with cmake/mingw-w64.cmake, or point MORVANE_WINDOWS_CLI at "
           "one)";
}

// What a Windows program is handed for a path of this machine: Wine maps the root to Z:.
inline std::string windows_path(const std::filesystem::path& path) {
    return "Z:" + path.generic_string();
}

// Wine names the Windows user after the Unix one.
inline std::string user_name() {
    const char* user = std::getenv("USER");
    return user != nullptr ? user : "root";
}

inline std::filesystem::path profile() {
    return kPrefix / "drive_c/users" / user_name();
}

// The prefix with its Wine server and services kept up until the suite ends: started
// afresh for every program, they took seconds each time, most of a suite's run.
inline const WinePrefix& machine() {
    static const WinePrefix prefix(kPrefix);
    return prefix;
}

// Runs a Windows program (or one of Wine's own, such as regedit) in the prefix.
inline CliRun run_in_wine(const std::vector<std::string>& words) {
    return machine().run(words);
}

}  // namespace morvane::testing::wine
