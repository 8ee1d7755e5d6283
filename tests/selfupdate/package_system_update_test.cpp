#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/version.h"
#include "support/cli_runner.h"
#include "support/sandbox.h"
#include "support/stream_text.h"
#include "support/test_server.h"

namespace morvane {
namespace {

using testing::read_text;
using testing::write_text;

const std::string kAdvice =
    "To update it yourself, run: sudo apt-get update && sudo apt-get install --only-upgrade morvane-launcher";

// The Linux launcher hands its update to apt through pkexec. A stand-in pkexec on PATH
// records its arguments and answers as the real one would: 0 when apt-get upgraded the
// package, 126 when the player dismissed the prompt, apt-get's own code when it failed.
class PackageSystemUpdateTest : public testing::SandboxedHomeTest {
protected:
    void SetUp() override {
        SandboxedHomeTest::SetUp();
        const char* path = std::getenv("PATH");
        m_saved_path = path ? path : "";
        std::filesystem::create_directories(bin());
        ::setenv("PATH", (bin().string() + ":" + m_saved_path).c_str(), 1);
    }
    void TearDown() override {
        ::setenv("PATH", m_saved_path.c_str(), 1);
        SandboxedHomeTest::TearDown();
    }

    std::filesystem::path bin() const { return sandbox() / "bin"; }
    std::filesystem::path record_file() const { return sandbox() / "pkexec-arguments"; }
    std::filesystem::path marker() const { return game_folder() / "launcher_applied_version.txt"; }

    void install_stand_in_pkexec(int exit_code) const {
        write_text(bin() / "pkexec", "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + record_file().string() +
                                         "'\nexit " + std::to_string(exit_code) + "\n");
        std::filesystem::permissions(bin() / "pkexec", std::filesystem::perms::owner_all);
    }

    std::vector<std::string> recorded_arguments() const {
        return testing::split_at_nul(read_text(record_file()));
    }

    // The record the update check answers for a published Debian package.
    Json update_info(const std::string& url) const {
        Json info = Json::object();
        info["updateAvailable"] = true;
        info["currentVersion"] = kLauncherVersion;
        info["latestVersion"] = "1.5.0";
        info["mandatory"] = false;
        info["changelog"] = "";
        info["downloadUrl"] = url;
        info["hash"] = std::string(64, 'a');
        info["size"] = 2048;
        return info;
    }
    std::string deb_url() const {
        return m_server.url("/apt/pool/main/m/morvane-launcher/x_1.5.0_amd64.deb");
    }

    // Runs the command in a launcher process of its own, as a Linux build runs it.
    testing::CliRun install(const Json& info) const {
        Json arguments = Json::object();
        arguments["updateInfo"] = info;
        return testing::run_cli({"--website", m_server.origin(), "--download-host",
                                 "127.0.0.1:" + std::to_string(m_server.port()), "invoke",
                                 "download_launcher_update", dump_compact(arguments)});
    }

    static std::string failure_of(const testing::CliRun& run) {
        auto answer = parse_json(run.out);
        if (run.exit_code != 1 || !answer.ok() || !answer->contains("error"))
            return "exit " + std::to_string(run.exit_code) + ": " + run.out + run.err;
        return (*answer)["error"].get<std::string>();
    }

    testing::TestServer m_server;
    std::string m_saved_path;
};

TEST_F(PackageSystemUpdateTest, AptUpgradesThePackageThroughPkexecAndTheLauncherEnds) {
    install_stand_in_pkexec(0);
    auto run = install(update_info(deb_url()));

    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_EQ(run.out, "");  // the launcher ends without answering
    EXPECT_EQ(recorded_arguments(), (std::vector<std::string>{"/usr/bin/apt-get", "install", "--only-upgrade",
                                                              "morvane-launcher"}));
    EXPECT_EQ(read_text(marker()), "1.5.0");
    EXPECT_EQ(read_text(local_dir() / "launcher.log"),
              "Launcher update 1.5.0 handed to the package system: pkexec /usr/bin/apt-get install "
              "--only-upgrade morvane-launcher\n");
    // apt fetches the package from the repository it trusts; the launcher downloads nothing.
    EXPECT_TRUE(m_server.requests().empty());
}

TEST_F(PackageSystemUpdateTest, ADeclinedOrFailedUpgradeSaysWhatToRunAndTheLauncherGoesOn) {
    struct Case {
        const char* what;
        int exit_code;
        std::string failure;
    } cases[] = {
        {"prompt dismissed", 126,
         "The launcher update was not installed: permission to install it was not given. " + kAdvice},
        {"no one to ask", 127,
         "The launcher update was not installed: permission to install it was not given. " + kAdvice},
        {"apt-get failed", 100,
         "The launcher update was not installed: apt-get ended with exit code 100. " + kAdvice},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        install_stand_in_pkexec(c.exit_code);
        EXPECT_EQ(failure_of(install(update_info(deb_url()))), c.failure);
        EXPECT_FALSE(std::filesystem::exists(marker()));
    }
}

TEST_F(PackageSystemUpdateTest, WithoutPkexecTheLauncherSaysWhatToRun) {
    // Nothing else on PATH, so a pkexec the machine may have is not found either.
    ::setenv("PATH", bin().c_str(), 1);
    EXPECT_EQ(failure_of(install(update_info(deb_url()))),
              "Cannot install the launcher update: pkexec was not found. " + kAdvice);
    EXPECT_FALSE(std::filesystem::exists(marker()));
}

TEST_F(PackageSystemUpdateTest, AnAddressTheCheckWouldRefuseIsRefusedBeforeAptIsAsked) {
    install_stand_in_pkexec(0);
    EXPECT_EQ(failure_of(install(update_info(m_server.url("/launcher/client.jar")))),
              "Launcher download URL is invalid or points at a JAR, not a desktop installer");
    EXPECT_FALSE(std::filesystem::exists(record_file()));
}

}  // namespace
}  // namespace morvane
