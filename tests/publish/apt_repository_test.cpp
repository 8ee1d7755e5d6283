#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/version.h"
#include "crypto/sha256.h"
#include "support/cli_runner.h"
#include "support/sandbox.h"
#include "support/test_server.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using testing::CliRun;
using testing::read_text;
using testing::run_program;
using testing::write_text;

const std::string kPool = "/apt/pool/main/m/morvane-launcher/";

// The real apt and dpkg against a root of the test's own: a throw-away system in which
// the launcher's package is installed and apt reads only the root's sources, keys and
// status, so nothing of the machine's own is read or changed.
class AptRoot {
public:
    explicit AptRoot(fs::path folder) : m_root(std::move(folder)) {
        for (const char* folder :
             {"etc/apt/apt.conf.d", "etc/apt/preferences.d", "etc/apt/sources.list.d",
              "etc/apt/trusted.gpg.d", "var/lib/apt/lists/partial", "var/cache/apt/archives/partial",
              "var/lib/dpkg/info", "var/lib/dpkg/updates", "var/log/apt"})
            fs::create_directories(m_root / folder);
        for (const char* file : {"var/lib/dpkg/status", "var/lib/dpkg/available"})
            write_text(m_root / file, "");
        const std::string root = m_root.string();
        // Read first through APT_CONFIG, so the machine's apt.conf.d, with whatever hooks
        // it holds, is never read: its folders are the root's.
        write_text(m_root / "apt.conf", "Dir \"" + root +
                                            "/\";\n"
                                            "Dir::State::status \"" +
                                            root +
                                            "/var/lib/dpkg/status\";\n"
                                            "Dir::Bin::Methods \"/usr/lib/apt/methods\";\n"
                                            "Dir::Bin::dpkg \"/usr/bin/dpkg\";\n"
                                            "APT::Architecture \"amd64\";\n"
                                            "APT::Architectures { \"amd64\"; };\n"
                                            "APT::Sandbox::User \"root\";\n"
                                            "Acquire::Languages \"none\";\n"
                                            "Acquire::http::Proxy::127.0.0.1 \"DIRECT\";\n"
                                            "DPkg::Options { \"--root=" +
                                            root + "\"; \"--admindir=" + root +
                                            "/var/lib/dpkg\"; \"--force-bad-path\"; };\n");
    }

    const fs::path& path() const { return m_root; }

    CliRun dpkg_install(const fs::path& deb) const {
        return run_program("/usr/bin/dpkg",
                           {"--root=" + m_root.string(), "--admindir=" + (m_root / "var/lib/dpkg").string(),
                            "--force-bad-path", "-i", deb.string()});
    }
    CliRun apt(const std::string& program, const std::vector<std::string>& arguments) const {
        std::vector<std::string> words = {"-u",
                                          "http_proxy",
                                          "-u",
                                          "HTTP_PROXY",
                                          "-u",
                                          "no_proxy",
                                          "APT_CONFIG=" + (m_root / "apt.conf").string(),
                                          program};
        words.insert(words.end(), arguments.begin(), arguments.end());
        return run_program("/usr/bin/env", words);
    }
    std::string installed_version() const {
        return run_program("/usr/bin/dpkg-query", {"--admindir=" + (m_root / "var/lib/dpkg").string(), "-W",
                                                   "-f=${Version}", "morvane-launcher"})
            .out;
    }

private:
    fs::path m_root;
};

class AptRepositoryTest : public testing::SandboxedHomeTest {
protected:
    void SetUp() override {
        SandboxedHomeTest::SetUp();
        if (::geteuid() != 0) GTEST_SKIP() << "dpkg installs into a root of its own only as root";
        for (const char* name : {"publisher", "stranger"})
            ASSERT_EQ(run_publish({"apt-keygen", "--out", key_dir(name).string()}).exit_code, 0);
        m_server.serve_folder("/", site());
    }

    fs::path site() const { return sandbox() / "site"; }
    fs::path key_dir(const std::string& name) const { return sandbox() / "keys" / name; }
    fs::path signing_key(const std::string& name) const { return key_dir(name) / "apt-signing-key.asc"; }

    static CliRun run_publish(const std::vector<std::string>& words) {
        return run_program(MORVANE_PUBLISH_PATH, words);
    }
    CliRun publish_deb(const fs::path& deb, const std::string& key) {
        return run_publish({"--out", site().string(), "apt", "--deb", deb.string(), "--base",
                            m_server.origin(), "--apt-key", signing_key(key).string()});
    }

    // A small package of the launcher's name and the version, built with dpkg-deb. The
    // first one carries the apt source as the real package writes it from its template,
    // pointing at the loopback website and at the publisher's key inside the root.
    fs::path build_deb(const std::string& version, const AptRoot* with_source = nullptr) {
        const fs::path tree = sandbox() / ("tree-" + version);
        fs::remove_all(tree);
        write_text(tree / "DEBIAN/control", "Package: morvane-launcher\nVersion: " + version +
                                                "\nArchitecture: amd64\nMaintainer: The Morvane team "
                                                "<team@morvane.example>\nDescription: launcher of Morvane\n");
        write_text(tree / "usr/bin/morvane-launcher", "#!/bin/sh\necho " + version + "\n");
        fs::permissions(tree / "usr/bin/morvane-launcher",
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
        if (with_source) {
            const fs::path keyring = "/usr/share/keyrings/morvane-launcher-archive-keyring.pgp";
            std::string source = read_text(fs::path(MORVANE_SOURCE_DIR) / "cmake/package/apt.sources.in");
            replace(source, "@MORVANE_APT_REPOSITORY_URI@", m_server.origin() + "/apt");
            replace(source, "@MORVANE_APT_KEYRING_PATH@", (with_source->path().string() + keyring.string()));
            write_text(tree / "etc/apt/sources.list.d/morvane-launcher.sources", source);
            fs::create_directories((tree / keyring.relative_path()).parent_path());
            fs::copy_file(key_dir("publisher") / "apt-archive-keyring.pgp", tree / keyring.relative_path());
        }
        const fs::path deb = sandbox() / ("morvane-launcher_" + version + "_amd64.deb");
        CliRun built =
            run_program("/usr/bin/dpkg-deb", {"--root-owner-group", "--build", tree.string(), deb.string()});
        EXPECT_EQ(built.exit_code, 0) << built.err;
        return deb;
    }

    // A root with this version installed by dpkg, as a player's system after installing the package.
    AptRoot root_with_installed_launcher(const std::string& name) {
        AptRoot root(sandbox() / name);
        CliRun installed = root.dpkg_install(build_deb(kLauncherVersion, &root));
        EXPECT_EQ(installed.exit_code, 0) << installed.out << installed.err;
        EXPECT_EQ(root.installed_version(), kLauncherVersion);
        return root;
    }

    static void replace(std::string& text, const std::string& from, const std::string& to) {
        text.replace(text.find(from), from.size(), to);
    }

    testing::TestServer m_server;
};

TEST_F(AptRepositoryTest, AptAcceptsThePublishedRepositoryAndUpgradesTheLauncher) {
    AptRoot root = root_with_installed_launcher("root");
    ASSERT_EQ(publish_deb(build_deb("1.5.0"), "publisher").exit_code, 0);

    CliRun update = root.apt("apt-get", {"update"});
    EXPECT_EQ(update.exit_code, 0) << update.out << update.err;
    EXPECT_EQ(update.err, "");
    CliRun policy = root.apt("apt-cache", {"policy", "morvane-launcher"});
    EXPECT_NE(policy.out.find(std::string("Installed: ") + kLauncherVersion), std::string::npos)
        << policy.out;
    EXPECT_NE(policy.out.find("Candidate: 1.5.0"), std::string::npos) << policy.out;

    // The launcher's own command, without -y: an upgrade of the one package asks nothing.
    CliRun upgrade = root.apt("apt-get", {"install", "--only-upgrade", "morvane-launcher"});
    EXPECT_EQ(upgrade.exit_code, 0) << upgrade.out << upgrade.err;
    EXPECT_EQ(root.installed_version(), "1.5.0");
    EXPECT_EQ(read_text(root.path() / "usr/bin/morvane-launcher"), "#!/bin/sh\necho 1.5.0\n");
}

TEST_F(AptRepositoryTest, AptRefusesARepositorySignedByAnotherKeyOrChangedAfterSigning) {
    struct Case {
        const char* what;
        std::string key;
        bool change_packages;
        std::vector<std::string> refusals;  // what apt may say on its error stream
    } cases[] = {
        {"signed by another key", "stranger", false, {"NO_PUBKEY"}},
        {"Packages changed after signing", "publisher", true, {"Hash Sum mismatch", "unexpected size"}},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(site());
        AptRoot root = root_with_installed_launcher("root-" + std::to_string(round++));
        ASSERT_EQ(publish_deb(build_deb("1.5.0"), c.key).exit_code, 0);
        if (c.change_packages) {
            const fs::path index = site() / "apt/dists/stable/main/binary-amd64";
            // Offers another version under the same signature, in both indexes.
            std::string packages = read_text(index / "Packages");
            replace(packages, "Version: 1.5.0", "Version: 1.5.1");
            write_text(index / "Packages", packages);
            ASSERT_EQ(run_program("/usr/bin/gzip", {"-9nkf", (index / "Packages").string()}).exit_code, 0);
        }

        CliRun update = root.apt("apt-get", {"update"});
        EXPECT_NE(update.exit_code, 0) << update.out;
        EXPECT_TRUE(std::any_of(c.refusals.begin(), c.refusals.end(), [&](const std::string& refusal) {
            return update.err.find(refusal) != std::string::npos;
        })) << update.err;
        CliRun upgrade = root.apt("apt-get", {"install", "--only-upgrade", "morvane-launcher"});
        EXPECT_EQ(root.installed_version(), kLauncherVersion) << upgrade.out << upgrade.err;
    }
}

TEST_F(AptRepositoryTest, ThePackageIsTheLaunchersLinuxEntryBesideTheWindowsInstaller) {
    const fs::path deb = build_deb("1.5.0");
    write_text(sandbox() / "setup.exe", "MZ" + std::string(4000, '\x01'));
    ASSERT_EQ(
        run_publish({"--out", site().string(), "launcher", "--installer", (sandbox() / "setup.exe").string(),
                     "--version", "1.6.0", "--base", m_server.origin()})
            .exit_code,
        0);
    CliRun published = publish_deb(deb, "publisher");
    ASSERT_EQ(published.exit_code, 0) << published.err;

    auto document = parse_json(read_text(site() / "download/launcher/manifest.json"));
    ASSERT_TRUE(document.ok());
    const std::string bytes = read_text(deb);
    const std::string url = m_server.origin() + kPool + "morvane-launcher_1.5.0_amd64.deb";
    EXPECT_EQ(dump_compact((*document)["platforms"]["linux"]),
              R"({"url":")" + url + R"(","version":"1.5.0","size":)" + std::to_string(bytes.size()) +
                  R"(,"hash":")" + sha256_hex(bytes) + R"("})");
    EXPECT_EQ((*document)["platforms"]["windows"]["version"], "1.6.0");
    EXPECT_EQ(read_text(site() / ("." + kPool + "morvane-launcher_1.5.0_amd64.deb")), bytes);
    for (const char* file : {"Release", "InRelease", "Release.gpg", "main/binary-amd64/Packages",
                             "main/binary-amd64/Packages.gz"})
        EXPECT_TRUE(fs::is_regular_file(site() / "apt/dists/stable" / file)) << file;

    // The Linux launcher is offered the package, not the newer Windows installer.
    CliRun check = testing::run_cli({"--website", m_server.origin(), "--download-host",
                                     "127.0.0.1:" + std::to_string(m_server.port()), "invoke",
                                     "check_launcher_updates"});
    EXPECT_EQ(check.out, R"({"ok":{"updateAvailable":true,"currentVersion":")" +
                             std::string(kLauncherVersion) +
                             R"(","latestVersion":"1.5.0",)"
                             R"("mandatory":false,"changelog":"","downloadUrl":")" +
                             url + R"(","hash":")" + sha256_hex(bytes) + R"(","size":)" +
                             std::to_string(bytes.size()) + "}}\n");
}

TEST_F(AptRepositoryTest, TheSigningKeyIsTheOwnersAloneAndNeverReplaced) {
    const fs::path key = signing_key("publisher");
    struct stat info {};
    ASSERT_EQ(::stat(key.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::string before = read_text(key);
    EXPECT_NE(before.find("-----BEGIN PGP PRIVATE KEY BLOCK-----"), std::string::npos);

    CliRun again = run_publish({"apt-keygen", "--out", key_dir("publisher").string()});
    EXPECT_EQ(again.exit_code, 1);
    EXPECT_EQ(again.err, "morvane-publish: " + key.string() +
                             " already exists and is never replaced; nothing was written\n");
    EXPECT_EQ(read_text(key), before);

    // A file that holds no private key is refused before anything is published.
    CliRun refused = publish_deb(build_deb("1.5.0"), "publisher-missing");
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_FALSE(fs::exists(site() / "apt"));
}

}  // namespace
}  // namespace morvane
