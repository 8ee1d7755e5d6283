#include "launch/java_runtime.h"

#include <array>
#include <cstdio>
#include <system_error>
#include <vector>

#include "core/text.h"
#include "platform/known_folders.h"
#include "platform/system_names.h"

namespace morvane {
namespace {

// The runtime's program file, also the bare name the system looks up when none is shipped.
std::string system_java() {
    return platform::executable_name("java");
}

// The places a shipped runtime may sit, relative to the launcher's folder E; the
// installers of the different packagings put it in one of these.
std::array<std::filesystem::path, 4> base_folders(const std::filesystem::path& executable_folder) {
    return {executable_folder, executable_folder / "resources", executable_folder / ".." / "resources",
            executable_folder / ".." / "lib" / "morvane-launcher" / "resources"};
}

std::vector<std::filesystem::path> candidates(const std::filesystem::path& executable_folder) {
    const std::filesystem::path program = std::filesystem::path("bin") / system_java();
    const std::filesystem::path platform_folder(platform::system_name());
    const std::filesystem::path bundle_home = std::filesystem::path("Contents") / "Home";
    std::vector<std::filesystem::path> found;
    for (const auto& base : base_folders(executable_folder)) {
        found.push_back(base / "jre" / program);
        found.push_back(base / "jre" / platform_folder / program);
        found.push_back(base / "resources" / "jre" / program);
        found.push_back(base / "resources" / "jre" / platform_folder / program);
        found.push_back(base / "jre" / platform_folder / bundle_home / program);
        found.push_back(base / "resources" / "jre" / platform_folder / bundle_home / program);
    }
    return found;
}

// Any kind of entry counts; an entry that cannot be examined counts as absent.
bool has_entry(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

}  // namespace

std::string find_java_runtime_in(const std::filesystem::path& executable_folder) {
    for (const auto& candidate : candidates(executable_folder)) {
        if (!has_entry(candidate)) continue;
        const auto utf8 = candidate.u8string();
        std::string text = lossy_utf8(std::string(utf8.begin(), utf8.end()));
        std::fprintf(stderr, "Found bundled JRE at: %s\n", text.c_str());
        return text;
    }
    std::fputs("No bundled JRE found, will use system Java\n", stderr);
    return system_java();
}

std::string find_java_runtime() {
    std::filesystem::path executable = platform::current_executable();
    if (executable.empty() || !executable.has_parent_path()) return system_java();
    return find_java_runtime_in(executable.parent_path());
}

}  // namespace morvane
