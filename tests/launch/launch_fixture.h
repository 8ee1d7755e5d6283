#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/sandbox.h"

namespace morvane::testing {

// What one run of the stand-in client recorded about itself.
struct ClientRun {
    std::string working_folder;
    long start_ticks = 0;  // clock ticks since boot, 10 ms each
    // The command line as any local user sees it; argv[0] is the runtime the launcher started.
    std::vector<std::string> argv;
    std::vector<std::string> jvm_options;  // as the JVM took them
    std::string class_path;
    std::vector<std::string> program_arguments;
    std::vector<std::string> open_files;  // where the client's descriptors led at its start

    // The arguments the client received, in the form the launcher builds them.
    std::vector<std::string> arguments() const;
};

// The eleven Java options, written out here rather than taken from the launcher.
std::vector<std::string> jvm_options();

// Waits, within the budget, until the check holds; answers whether it did.
bool wait_until(const std::function<bool()>& check, std::chrono::milliseconds budget);

// A sandbox with the real test client available as the launcher's client.jar.
class LaunchTest : public SandboxedTest {
protected:
    void install_client() const;
    // Lines "username<TAB>exit code<TAB>delay in ms"; "*" matches any username.
    void set_behaviour(const std::string& lines) const;

    std::filesystem::path client_jar() const { return local_dir() / "client.jar"; }
    std::filesystem::path launch_log() const { return local_dir() / "client-launch.log"; }
    std::string launcher_log() const { return read_text(local_dir() / "launcher.log"); }

    // The runs recorded so far, oldest start first, once `count` are there; fails
    // the test and answers what there is when the budget runs out.
    std::vector<ClientRun> wait_for_runs(size_t count) const;
    // Waits until `count` clients have reached their exit.
    bool wait_for_exits(size_t count) const;
    bool wait_for_launcher_log(const std::string& expected) const;
};

// Points PATH elsewhere for one scope.
class ScopedPath {
public:
    explicit ScopedPath(const std::string& value);
    ~ScopedPath();

private:
    std::string m_saved;
};

}  // namespace morvane::testing
