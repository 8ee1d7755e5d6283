#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/version.h"
#include "crypto/sha256.h"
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

// The Linux launcher hands its update to apt through pkexec and the package's two
// helpers. A stand-in pkexec on PATH records each call and runs the helper it is given
// as the real one would after polkit's yes; it never runs anything else. The helper that
// refreshes the launcher's apt source is the package's own, run against an apt tree of
// the test's (APT_CONFIG) whose lists are stale, fetching from a loopback repository;
// the upgrade helper stands in for apt: it writes the new version into the tree's dpkg
// record (DPKG_ADMINDIR), or not, and answers as pkexec and apt would.
class PackageSystemUpdateTest : public testing::SandboxedHomeTest {
protected:
    void SetUp() override {
        SandboxedHomeTest::SetUp();
        for (const char* name : {"PATH", "APT_CONFIG", "DPKG_ADMINDIR"}) {
            const char* value = std::getenv(name);
            m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        std::filesystem::create_directories(bin());
        ::setenv("PATH", (bin().string() + ":" + m_saved[0].second.value_or("")).c_str(), 1);
        make_apt_tree();
        install_stand_in_pkexec();
        std::filesystem::create_directories(helpers());
        std::filesystem::copy_file(MORVANE_REFRESH_SOURCE, helpers() / "refresh-source");
        install_upgrade("1.5.0", 0);
        // What apt knew at its last refresh: the installed version and nothing newer.
        publish({"1.4.4"});
        ASSERT_EQ(std::system((helpers() / "refresh-source").c_str()), 0);
        publish({"1.4.4", "1.5.0"});
    }
    void TearDown() override {
        for (const auto& [name, value] : m_saved)
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        SandboxedHomeTest::TearDown();
    }

    std::filesystem::path bin() const { return sandbox() / "bin"; }
    std::filesystem::path helpers() const { return sandbox() / "helpers"; }
    std::filesystem::path apt_root() const { return sandbox() / "apt-root"; }
    std::filesystem::path dpkg_status() const { return apt_root() / "var/lib/dpkg/status"; }
    std::filesystem::path record_file() const { return sandbox() / "pkexec-calls"; }
    std::filesystem::path marker() const { return game_folder() / "launcher_applied_version.txt"; }

    void make_apt_tree() const {
        for (const char* folder :
             {"etc/apt/sources.list.d", "etc/apt/apt.conf.d", "etc/apt/preferences.d",
              "var/lib/apt/lists/partial", "var/cache/apt/archives/partial", "var/lib/dpkg"})
            std::filesystem::create_directories(apt_root() / folder);
        write_text(apt_root() / "etc/apt/sources.list.d/morvane-launcher.sources",
                   "Types: deb\nURIs: " + m_repository.url("/apt") +
                       "\nSuites: stable\nComponents: main\nArchitectures: amd64\nTrusted: yes\n");
        write_text(dpkg_status(),
                   "Package: morvane-launcher\nStatus: install ok installed\nVersion: 1.4.4\n"
                   "Architecture: amd64\nMaintainer: The Morvane team <team@morvane.example>\n"
                   "Description: launcher\n\n");
        write_text(sandbox() / "apt.conf", "Dir \"" + apt_root().string() + "/\";\nDir::State::status \"" +
                                               dpkg_status().string() +
                                               "\";\nAPT::Sandbox::User \"root\";\n");
        ::setenv("APT_CONFIG", (sandbox() / "apt.conf").c_str(), 1);
        ::setenv("DPKG_ADMINDIR", dpkg_status().parent_path().c_str(), 1);
    }

    static std::string package_record(const std::string& version) {
        return "Package: morvane-launcher\nVersion: " + version +
               "\nArchitecture: amd64\nMaintainer: The Morvane team <team@morvane.example>\n"
               "Filename: pool/main/m/morvane-launcher/morvane-launcher_" +
               version + "_amd64.deb\nSize: 2048\nSHA256: " + std::string(64, 'a') +
               "\nDescription: launcher\n\n";
    }

    // The repository's lists, unsigned, with these versions of the package.
    void publish(const std::vector<std::string>& versions) {
        std::string packages;
        for (const auto& version : versions) packages += package_record(version);
        m_repository.serve_text("/apt/dists/stable/main/binary-amd64/Packages", packages);
        m_repository.serve_text("/apt/dists/stable/Release",
                                "Suite: stable\nCodename: stable\nDate: Sun, 03 Jan 2027 12:00:00 UTC\n"
                                "Components: main\nArchitectures: amd64\nSHA256:\n " +
                                    sha256_hex(packages) + " " + std::to_string(packages.size()) +
                                    " main/binary-amd64/Packages\n");
    }

    void install_stand_in_pkexec() const {
        write_text(bin() / "pkexec", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + record_file().string() +
                                         "'\ncase \"$1\" in '" + helpers().string() +
                                         "'/*) exec \"$@\";; esac\nexit 0\n");
        std::filesystem::permissions(bin() / "pkexec", std::filesystem::perms::owner_all);
    }

    // The upgrade as apt and pkexec answer it: the version dpkg records afterwards (none:
    // nothing upgraded) and the exit code.
    void install_upgrade(const std::string& upgraded_to, int exit_code) const {
        std::string script = "#!/bin/sh\n";
        if (!upgraded_to.empty())
            script +=
                "sed -i 's/^Version: .*/Version: " + upgraded_to + "/' '" + dpkg_status().string() + "'\n";
        write_text(helpers() / "upgrade", script + "exit " + std::to_string(exit_code) + "\n");
        std::filesystem::permissions(helpers() / "upgrade", std::filesystem::perms::owner_all);
    }

    // Each pkexec call, its arguments joined by blanks.
    std::vector<std::string> pkexec_calls() const {
        std::vector<std::string> calls;
        std::string text = std::filesystem::exists(record_file()) ? read_text(record_file()) : "";
        for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            calls.push_back(text.substr(start, end - start));
        return calls;
    }
    std::string refresh_call() const { return (helpers() / "refresh-source").string(); }
    std::string upgrade_call() const { return (helpers() / "upgrade").string(); }

    // The record the update check answers for a published Debian package.
    Json update_info(const std::string& url, const std::string& version = "1.5.0") const {
        Json info = Json::object();
        info["updateAvailable"] = true;
        info["currentVersion"] = kLauncherVersion;
        info["latestVersion"] = version;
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
                                 "127.0.0.1:" + std::to_string(m_server.port()), "--package-helpers",
                                 helpers().string(), "invoke", "download_launcher_update",
                                 dump_compact(arguments)});
    }

    static std::string failure_of(const testing::CliRun& run) {
        auto answer = parse_json(run.out);
        if (run.exit_code != 1 || !answer.ok() || !answer->contains("error"))
            return "exit " + std::to_string(run.exit_code) + ": " + run.out + run.err;
        return (*answer)["error"].get<std::string>();
    }

    testing::TestServer m_server;
    testing::TestServer m_repository;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// The lists are stale: apt learns of 1.5.0 only from the refresh, which asks for no
// password, and the password is asked for the upgrade alone.
TEST_F(PackageSystemUpdateTest, AptUpgradesThePackageThroughPkexecAndTheLauncherEnds) {
    auto run = install(update_info(deb_url()));

    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_EQ(run.out, "");  // the launcher ends without answering
    EXPECT_EQ(pkexec_calls(), (std::vector<std::string>{refresh_call(), upgrade_call()}));
    EXPECT_EQ(read_text(marker()), "1.5.0");
    EXPECT_EQ(read_text(local_dir() / "launcher.log"),
              "Launcher update 1.5.0 handed to the package system: pkexec " + upgrade_call() + "\n");
    // apt fetches the package from the repository it trusts; the launcher downloads nothing.
    EXPECT_TRUE(m_server.requests().empty());
}

// A website may announce a version the repository does not hold (yet): the player is
// never asked for a password for it, however often the check offers it, and the
// launcher stays.
TEST_F(PackageSystemUpdateTest, AVersionTheRepositoryLacksIsNeverAskedFor) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(
            failure_of(install(update_info(deb_url(), "9.9.9"))),
            "The launcher update was not installed: version 9.9.9 is not in the package repository yet");
        EXPECT_FALSE(std::filesystem::exists(marker()));
    }
    EXPECT_EQ(pkexec_calls(), (std::vector<std::string>{refresh_call(), refresh_call()}));
}

TEST_F(PackageSystemUpdateTest, ADeclinedOrFailedUpgradeSaysWhatToRunAndTheLauncherGoesOn) {
    struct Case {
        const char* what;
        std::string upgraded_to;
        int exit_code;
        std::string failure;
    } cases[] = {
        {"prompt dismissed", "", 126,
         "The launcher update was not installed: permission to install it was not given. " + kAdvice},
        {"no one to ask", "", 127,
         "The launcher update was not installed: permission to install it was not given. " + kAdvice},
        {"apt-get failed", "", 100,
         "The launcher update was not installed: apt-get ended with exit code 100. " + kAdvice},
        // apt answers 0 when it finds nothing to do; only dpkg's record tells.
        {"apt-get upgraded nothing", "", 0,
         "The launcher update was not installed: apt-get upgraded nothing (morvane-launcher 1.4.4 is "
         "installed). " +
             kAdvice},
        {"apt-get upgraded to less", "1.4.9", 0,
         "The launcher update was not installed: apt-get upgraded nothing (morvane-launcher 1.4.9 is "
         "installed). " +
             kAdvice},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        install_upgrade(c.upgraded_to, c.exit_code);
        EXPECT_EQ(failure_of(install(update_info(deb_url()))), c.failure);
        EXPECT_FALSE(std::filesystem::exists(marker()));
    }
}

TEST_F(PackageSystemUpdateTest, WithoutPkexecTheLauncherSaysWhatToRun) {
    // Nothing else on PATH, so a pkexec the machine may have is not found either.
    std::filesystem::remove(bin() / "pkexec");
    ::setenv("PATH", bin().c_str(), 1);
    EXPECT_EQ(failure_of(install(update_info(deb_url()))),
              "Cannot install the launcher update: pkexec was not found. " + kAdvice);
    EXPECT_FALSE(std::filesystem::exists(marker()));
}

TEST_F(PackageSystemUpdateTest, AnAddressTheCheckWouldRefuseIsRefusedBeforeAptIsAsked) {
    EXPECT_EQ(failure_of(install(update_info(m_server.url("/launcher/client.jar")))),
              "Launcher download URL is invalid or points at a JAR, not a desktop installer");
    EXPECT_EQ(pkexec_calls(), std::vector<std::string>{});
}

}  // namespace
}  // namespace morvane
