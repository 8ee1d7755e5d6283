#include <gtest/gtest.h>
#include <httplib.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <thread>

#include "core/json.h"
#include "core/version.h"
#include "crypto/sha256.h"
#include "platform/process.h"
#include "signing_kit.h"
#include "support/cli_runner.h"
#include "support/sandbox.h"
#include "support/stream_text.h"
#include "support/test_server.h"

using namespace std::string_literals;

namespace morvane {
namespace {

using testing::read_text;
using testing::signing_kit;
using testing::write_text;

// The command ends the process that runs it, so every case runs it in a launcher
// process of its own, which finds its folders from HOME.
class LauncherUpdateInstallTest : public testing::SandboxedHomeTest {
protected:
    void SetUp() override {
        SandboxedHomeTest::SetUp();
        const char* path = std::getenv("PATH");
        m_saved_path = path ? path : "";
        // A stand-in for Windows Installer that records the arguments it was given.
        const auto bin = sandbox() / "bin";
        write_text(bin / "msiexec", "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + record_file().string() +
                                        ".part' && mv '" + record_file().string() + ".part' '" +
                                        record_file().string() + "'\n");
        std::filesystem::permissions(bin / "msiexec", std::filesystem::perms::owner_all);
        ::setenv("PATH", (bin.string() + ":" + m_saved_path).c_str(), 1);
    }
    void TearDown() override {
        ::setenv("PATH", m_saved_path.c_str(), 1);
        SandboxedHomeTest::TearDown();
    }

    std::filesystem::path record_file() const { return sandbox() / "msiexec-arguments"; }
    // Named for the user, so that other users' folders never stand in its way.
    std::filesystem::path update_folder() const {
        const passwd* user = ::getpwuid(::geteuid());
        return sandbox() / "tmp" / ("morvane-launcher-update-" + std::string(user ? user->pw_name : ""));
    }
    std::filesystem::path marker() const { return game_folder() / "launcher_applied_version.txt"; }

    // Serves the file under /launcher/{name} and answers its address.
    std::string publish(const std::string& name, const std::filesystem::path& file) {
        m_server.serve("/launcher/" + name, {.body = testing::read_bytes(file)});
        return m_server.url("/launcher/" + name);
    }

    static Json update_info(const std::string& url, const std::string& version = "1.5.0",
                            Json hash = nullptr) {
        Json info = Json::object();
        info["updateAvailable"] = true;
        info["currentVersion"] = kLauncherVersion;
        info["latestVersion"] = version;
        info["mandatory"] = false;
        info["changelog"] = "";
        info["downloadUrl"] = url;
        info["hash"] = std::move(hash);
        info["size"] = nullptr;
        return info;
    }

    testing::CliRun install(const Json& info) const {
        Json arguments = Json::object();
        arguments["updateInfo"] = info;
        // The Windows installer path, which the Linux build keeps for this harness alone.
        return testing::run_cli({"--website", m_server.origin(), "--download-host",
                                 "127.0.0.1:" + std::to_string(m_server.port()), "--trust-store",
                                 signing_kit().trust_store.string(), "--launcher-platform", "windows",
                                 "invoke", "download_launcher_update", dump_compact(arguments)});
    }

    // The command's failure text, or a description of what it answered instead.
    static std::string failure_of(const testing::CliRun& run) {
        auto answer = parse_json(run.out);
        if (run.exit_code != 1 || !answer.ok() || !answer->contains("error"))
            return "exit " + std::to_string(run.exit_code) + ": " + run.out + run.err;
        return (*answer)["error"].get<std::string>();
    }

    std::string advice() const { return "Download only from " + m_server.origin() + " or contact support."; }

    // The arguments msiexec received, once it has written them; the launcher does
    // not wait for it, so it may finish after the launcher has ended.
    std::optional<std::vector<std::string>> recorded_arguments() const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!std::filesystem::exists(record_file())) {
            if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return testing::split_at_nul(read_text(record_file()));
    }

    std::vector<std::string> log_lines() const {
        std::vector<std::string> lines;
        std::istringstream in(read_text(local_dir() / "launcher.log"));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    testing::TestServer m_server;
    std::string m_saved_path;
};

struct FileFacts {
    bool folder = false;
    unsigned mode = 0;
    uid_t owner = 0;
};

FileFacts facts_of(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return {};
    return {S_ISDIR(info.st_mode), static_cast<unsigned>(info.st_mode & 07777), info.st_uid};
}

TEST_F(LauncherUpdateInstallTest, AValidlySignedPackageIsHandedToMsiexecAndTheLauncherEnds) {
    const auto& kit = signing_kit();
    const std::string bytes = testing::read_bytes(kit.publisher_msi);
    std::string upper_hash = sha256_hex(bytes);
    for (char& c : upper_hash) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string url = publish("MorvaneLauncher-1.5.0.msi", kit.publisher_msi);

    auto run = install(update_info(url, "1.5.0", upper_hash));

    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_EQ(run.out, "");  // the launcher ends without answering
    const auto installer = update_folder() / "MorvaneLauncher-1.5.0.msi";
    EXPECT_TRUE(read_text(installer) == bytes) << "the saved installer differs from the download";
    auto arguments = recorded_arguments();
    ASSERT_TRUE(arguments.has_value()) << "msiexec was not started";
    EXPECT_EQ(*arguments, (std::vector<std::string>{"/i", installer.string(), "/passive", "/norestart"}));
    EXPECT_EQ(read_text(marker()), "1.5.0");
    EXPECT_EQ(read_text(local_dir() / "launcher.log"),
              "Launcher update signature OK: SIGNER:/C=GB/O=morvane games/CN=Launcher Release Signing\n"
              "Launcher update 1.5.0 downloaded to " +
                  installer.string() + "\n");
    EXPECT_NE(run.err.find(R"("label":"Downloading launcher update...")"), std::string::npos) << run.err;
}

TEST_F(LauncherUpdateInstallTest, AnInstallerThatFailsAnyCheckIsNeverStarted) {
    const auto& kit = signing_kit();
    const std::string digest = sha256_hex(testing::read_bytes(kit.publisher_exe));
    struct Case {
        const char* what;
        std::filesystem::path file;
        Json hash;
        std::string failure;
    } cases[] = {
        {"unsigned", kit.unsigned_exe, nullptr,
         "Launcher update is not validly signed (BAD-STATUS:NotSigned). Refusing to run it. " + advice()},
        {"changed after signing", kit.tampered_exe, nullptr,
         "Launcher update is not validly signed (BAD-STATUS:HashMismatch). Refusing to run it. " + advice()},
        {"untrusted chain", kit.stranger_exe, nullptr,
         "Launcher update is not validly signed (BAD-STATUS:UnknownError). Refusing to run it. " + advice()},
        {"signed by someone else", kit.other_exe, nullptr,
         "Launcher update is signed, but not by Morvane \u2014 refusing to run it. " + advice()},
        {"digest one character short", kit.publisher_exe, digest.substr(1),
         "Launcher hash mismatch. Expected " + digest.substr(1) + ", got " + digest},
        {"digest with a trailing blank", kit.publisher_exe, digest + " ",
         "Launcher hash mismatch. Expected " + digest + " , got " + digest},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto run = install(update_info(publish("MorvaneLauncher.msi", c.file), "1.5.0", c.hash));
        EXPECT_EQ(failure_of(run), c.failure);
        EXPECT_FALSE(std::filesystem::exists(marker()));
        // Nothing refused is left where it could be started by hand.
        EXPECT_FALSE(std::filesystem::exists(update_folder() / "MorvaneLauncher-1.5.0.msi"));
    }
    EXPECT_FALSE(std::filesystem::exists(record_file())) << "msiexec was started";
}

TEST_F(LauncherUpdateInstallTest, RefusesMissingOrForeignAddressesBeforeDownloading) {
    Json without_url = update_info("");
    without_url.erase("downloadUrl");
    Json null_url = update_info("");
    null_url["downloadUrl"] = nullptr;
    Json without_changelog = update_info(m_server.url("/launcher/a.msi"));
    without_changelog.erase("changelog");
    struct Case {
        Json info;
        std::string failure;
    } cases[] = {
        {without_url, "No launcher download URL provided"},
        {null_url, "No launcher download URL provided"},
        {update_info(m_server.url("/launcher/client.jar")),
         "Launcher download URL is invalid or points at a JAR, not a desktop installer"},
        {update_info("https://elsewhere.example/launcher/a.msi"),
         "Launcher download URL is invalid or points at a JAR, not a desktop installer"},
        {without_changelog,
         "invalid args `updateInfo` for command `download_launcher_update`: missing field `changelog`"},
    };
    for (const auto& c : cases) EXPECT_EQ(failure_of(install(c.info)), c.failure) << dump_compact(c.info);
    EXPECT_TRUE(m_server.requests().empty());
}

TEST_F(LauncherUpdateInstallTest, OtherInstallersAreSavedUnderTheirExtensionAndStartedDirectly) {
    const auto& kit = signing_kit();
    struct Case {
        std::string path;
        std::string version;
        std::string file_name;
    } cases[] = {
        {"MorvaneLauncher.deb", "1.5.0", "MorvaneLauncher-1.5.0.deb"},
        {"download/windows/latest", "1.5.0", "MorvaneLauncher-1.5.0.exe"},
        {"MorvaneLauncher.AppImage", "..\\../1.6", "MorvaneLauncher-.._.._1.6.AppImage"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto run = install(update_info(publish(c.path, kit.publisher_exe), c.version));
        // A downloaded file is not executable here, so starting it fails honestly.
        EXPECT_EQ(failure_of(run), "Failed to start launcher installer: Permission denied (os error 13)");
        EXPECT_TRUE(read_text(update_folder() / c.file_name) == testing::read_bytes(kit.publisher_exe))
            << c.file_name;
        EXPECT_FALSE(std::filesystem::exists(marker()));
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(update_folder()), {}), 3);
}

TEST_F(LauncherUpdateInstallTest, WithoutMsiexecThePackageCannotBeStarted) {
    // The signed installer is made first: making it needs the tools on PATH.
    const std::string url = publish("MorvaneLauncher.msi", signing_kit().publisher_exe);
    // Only the signature checker is on PATH: Wine, where installed, brings an msiexec.
    const auto bin = sandbox() / "checker-only";
    std::filesystem::create_directories(bin);
    std::filesystem::create_symlink(platform::find_program("osslsigncode").value(), bin / "osslsigncode");
    ::setenv("PATH", bin.c_str(), 1);
    auto run = install(update_info(url));
    EXPECT_EQ(failure_of(run), "Failed to start MSI installer: No such file or directory (os error 2)");
    EXPECT_FALSE(std::filesystem::exists(marker()));
}

TEST_F(LauncherUpdateInstallTest, WithoutTheSignatureCheckerNothingIsStarted) {
    const std::string url = publish("MorvaneLauncher.msi", signing_kit().publisher_exe);
    ::setenv("PATH", (sandbox() / "bin").c_str(), 1);
    auto run = install(update_info(url));
    EXPECT_EQ(failure_of(run),
              "Failed to verify installer signature: No such file or directory (os error 2)");
    EXPECT_FALSE(std::filesystem::exists(record_file())) << "msiexec was started";
    EXPECT_FALSE(std::filesystem::exists(marker()));
}

// Every hop of a redirect chain must pass the allowed-host test the first address
// passed; a chain that leaves the allowed hosts is refused before anything arrives.
TEST_F(LauncherUpdateInstallTest, AnInstallerRedirectMayOnlyLeadToAllowedHosts) {
    testing::TestServer elsewhere;
    const std::string bytes = testing::read_bytes(signing_kit().publisher_msi);
    elsewhere.serve("/launcher/MorvaneLauncher.msi", {.body = bytes});
    const std::string foreign = elsewhere.url("/launcher/MorvaneLauncher.msi");
    m_server.redirect("/launcher/away.msi", foreign);
    m_server.redirect("/launcher/hop.msi", "/launcher/away.msi", 301);
    // However the Location is dressed, what is judged is where the next request goes.
    const std::vector<std::pair<std::string, std::vector<std::string>>> dressed = {
        {"/launcher/tab.msi", {"\v" + foreign}},
        {"/launcher/feed.msi", {"\f" + foreign}},
        {"/launcher/trailing.msi", {foreign + "\v"}},
        {"/launcher/second.msi", {"", foreign}},
    };
    for (const auto& [path, locations] : dressed)
        m_server.handle(path, [locations](const httplib::Request&, httplib::Response& response) {
            response.status = 302;
            for (const auto& location : locations) response.headers.emplace("Location", location);
        });
    for (const char* path : {"/launcher/away.msi", "/launcher/hop.msi", "/launcher/tab.msi",
                             "/launcher/feed.msi", "/launcher/trailing.msi", "/launcher/second.msi"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(failure_of(install(update_info(m_server.url(path)))),
                  "Download failed: Refused to follow a redirect to a host that is not allowed: " + foreign);
    }
    EXPECT_EQ(elsewhere.count("/launcher/MorvaneLauncher.msi"), 0u);
    EXPECT_FALSE(std::filesystem::exists(record_file())) << "msiexec was started";

    // A redirect that stays on an allowed host is followed.
    m_server.serve("/launcher/MorvaneLauncher-1.5.0.msi", {.body = bytes});
    m_server.redirect("/launcher/latest.msi", "/launcher/MorvaneLauncher-1.5.0.msi");
    auto run = install(update_info(m_server.url("/launcher/latest.msi")));
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_TRUE(recorded_arguments().has_value()) << "msiexec was not started";
}

// Folders other users made under the names the launcher uses, shared or named for
// this user, do not stop the update: it goes to a fresh folder of its own instead.
TEST_F(LauncherUpdateInstallTest, OtherUsersCannotBlockOrReachTheUpdateFolder) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand folders to another user";
    const std::filesystem::path tmp = sandbox() / "tmp";
    for (const auto& squatted : {tmp / "morvane-launcher-update", update_folder()}) {
        std::filesystem::create_directories(squatted);
        ::chmod(squatted.c_str(), 0777);
        ASSERT_EQ(::chown(squatted.c_str(), 65534, 65534), 0);
    }
    auto run = install(update_info(publish("MorvaneLauncher.msi", signing_kit().publisher_msi)));
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    auto arguments = recorded_arguments();
    ASSERT_TRUE(arguments.has_value() && arguments->size() == 4) << "msiexec was not started";
    const std::filesystem::path folder = std::filesystem::path((*arguments)[1]).parent_path();
    EXPECT_EQ(folder.parent_path(), tmp);
    EXPECT_TRUE(folder.filename().string().starts_with(update_folder().filename().string() + "-")) << folder;
    const FileFacts facts = facts_of(folder);
    EXPECT_TRUE(facts.folder);
    EXPECT_EQ(facts.mode, 0700u);
    EXPECT_EQ(facts.owner, ::geteuid());
    EXPECT_TRUE(std::filesystem::is_empty(update_folder()));
}

// A folder of the user's own with looser access is closed to everyone else; what stood
// at the installer's name is replaced, never written through.
TEST_F(LauncherUpdateInstallTest, TheInstallerGoesToAFreshFileInAClosedFolder) {
    std::filesystem::create_directories(update_folder());
    ::chmod(update_folder().c_str(), 0755);
    const auto victim = sandbox() / "victim";
    write_text(victim, "not an installer");
    std::filesystem::create_symlink(victim, update_folder() / "MorvaneLauncher-1.5.0.msi");

    auto run = install(update_info(publish("MorvaneLauncher.msi", signing_kit().publisher_msi)));
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_EQ(read_text(victim), "not an installer");
    const auto installer = update_folder() / "MorvaneLauncher-1.5.0.msi";
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(installer)));
    EXPECT_TRUE(read_text(installer) == testing::read_bytes(signing_kit().publisher_msi));
    EXPECT_EQ(facts_of(update_folder()).mode, 0700u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(update_folder()), {}), 1);
}

// What is started is the file whose signature was checked: a file swapped or
// rewritten behind the checker's back is refused.
TEST_F(LauncherUpdateInstallTest, AnInstallerChangedAfterItsSignatureCheckIsNotStarted) {
    const std::string verifier = testing::program_path("osslsigncode");
    const std::string substitute = signing_kit().unsigned_exe.string();
    struct Case {
        const char* what;
        std::string change;  // shell commands run on "$file" once the real check has passed
    } cases[] = {
        {"replaced by another file", "cp '" + substitute + "' \"$file.new\" && mv \"$file.new\" \"$file\""},
        {"rewritten in place", "cat '" + substitute + "' > \"$file\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto wrapper = sandbox() / "bin" / "osslsigncode";
        write_text(wrapper, "#!/bin/sh\nfor a in \"$@\"; do file=$a; done\n'" + verifier +
                                "' \"$@\"\nstatus=$?\n" + c.change + "\nexit $status\n");
        std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
        auto run = install(update_info(publish("MorvaneLauncher.msi", signing_kit().publisher_msi)));
        EXPECT_EQ(failure_of(run),
                  "Failed to start MSI installer: the installer changed after its signature was checked");
        EXPECT_FALSE(std::filesystem::exists(marker()));
    }
    EXPECT_FALSE(std::filesystem::exists(record_file())) << "msiexec was started";
}

// The version comes from the website: a line feed in it stays inside its log entry.
TEST_F(LauncherUpdateInstallTest, TheLoggedVersionCannotForgeALogLine) {
    const std::string forged = "[2024-01-01T00:00:00.000Z] [INFO] forged";
    auto run =
        install(update_info(publish("MorvaneLauncher.msi", signing_kit().publisher_msi), "1.5.0\n" + forged));
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    const auto installer =
        update_folder() / "MorvaneLauncher-1.5.0_[2024-01-01T00_00_00.000Z] [INFO] forged.msi";
    EXPECT_EQ(log_lines(),
              (std::vector<std::string>{
                  "Launcher update signature OK: SIGNER:/C=GB/O=morvane games/CN=Launcher Release Signing",
                  "Launcher update 1.5.0\\n" + forged + " downloaded to " + installer.string()}));
}

}  // namespace
}  // namespace morvane
