/*
 * Checks where the launcher keeps its files, how its log grows and which permissions everything
 * gets. Folder paths come from a Folders value, and asking it for a path also creates or tightens
 * the folder, so many checks depend on which call came first. The tests work in a sandbox and
 * compare the real files and modes left on disk. Some replace process-wide state, namely the umask
 * and an environment variable, and put it back before the next step relies on it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <thread>

#include "commands.h"
#include "core/characters_store.h"
#include "core/config_store.h"
#include "core/folders.h"
#include "core/launcher_log.h"
#include "platform/file_io.h"
#include "selfupdate/applied_version_marker.h"
#include "support/cli_runner.h"
#include "support/file_mode.h"
#include "support/sandbox.h"
#include "updates/cache_check.h"

namespace morvane {
namespace {

using testing::mode_of;
using testing::read_text;
using testing::write_text;

class FoldersAndLog : public testing::SandboxedTest {};

// What finds its folders from HOME: the launcher's own known folders, the launcher
// processes a test starts and the user's password key.
class FoldersAndLogUnderHome : public testing::SandboxedHomeTest {};

// Runs each task inside post, so even an async command has answered by the time handle_command
// returns.
class InlineExecutor final : public Executor {
public:
    void post(std::function<void()> task) override { task(); }
};

// Sets the process's umask for one scope.
class ScopedUmask {
public:
    // umask() sets the new mask and returns the old one, so one call both applies and saves. The
    // mask belongs to the whole process, so other threads creating files during the scope are
    // affected too.
    explicit ScopedUmask(mode_t mask) : m_saved(::umask(mask)) {}
    ~ScopedUmask() { ::umask(m_saved); }

private:
    mode_t m_saved;
};

// What the launch code does to the client's error log: empty it, then append.
void write_client_launch_log(const Folders& folders) {
    // Asking for the folder also creates it, so the log can be written into an empty home.
    const auto path = folders.local_launcher_dir() / "client-launch.log";
    ASSERT_TRUE(platform::write_file(path, "").ok());
    // Opened after the file was emptied, so the log ends up holding only the line written below.
    auto file = platform::AppendFile::open(path);
    ASSERT_TRUE(file.ok()) << file.error();
    ASSERT_TRUE(file->write("from the client\n").ok());
}

TEST_F(FoldersAndLogUnderHome, FoldersAreCreatedOnDemandUnderTheUsersFolders) {
    const Folders known = known_launcher_folders();
    // Building the Folders value creates nothing. This check must stay ahead of config_path(), the
    // first call that makes the roaming folder.
    EXPECT_FALSE(std::filesystem::exists(roaming_dir()));
    EXPECT_EQ(known.config_path(), roaming_dir() / "config.json");
    EXPECT_EQ(known.characters_path(), roaming_dir() / "characters.json");
    EXPECT_TRUE(std::filesystem::is_directory(roaming_dir()));
    EXPECT_EQ(known.local_launcher_dir(), local_dir());
    EXPECT_EQ(known.launcher_log_path(), local_dir() / "launcher.log");
    // Asking for the marker's path creates the game folder, as the next check shows, though no
    // marker is written.
    EXPECT_EQ(applied_version_path(known), game_folder() / "launcher_applied_version.txt");
    EXPECT_TRUE(std::filesystem::is_directory(game_folder()));
    EXPECT_EQ(known.temp_dir(), temp_dir());

    // An XDG folder, when set, wins over the one under HOME.
    ::setenv("XDG_DATA_HOME", (sandbox() / "data").c_str(), 1);
    // Uses EXPECT, which carries on after a failure, so the variable is still unset below and
    // cannot move the folders of later tests.
    EXPECT_EQ(known_launcher_folders().local_launcher_dir(), sandbox() / "data/MorvaneLauncher");
    ::unsetenv("XDG_DATA_HOME");
}

// A command's files go where its context's folders point, whatever the environment says.
TEST_F(FoldersAndLog, CommandsKeepTheirFilesInTheFoldersOfTheirContext) {
    // These are the launcher's own folders, not parents of them: the log lands in
    // local/launcher.log with no further folder name added.
    const Folders elsewhere({.roaming_launcher = sandbox() / "roaming",
                             .local_launcher = sandbox() / "local",
                             .game = sandbox() / "game",
                             .temporary = temp_dir()});
    const CommandContext context{Settings{}, elsewhere, nullptr, nullptr};
    InlineExecutor executor;
    const auto call = [&](std::string_view name, const char* arguments) {
        // Starts false, so a command that never answers fails as well. The callback writes to this
        // local by reference, which is why the executor has to run tasks inline.
        bool ok = false;
        handle_command(command_table(), name, parse_json(arguments).value(), context, executor,
                       [&](CommandAnswer answer) { ok = answer.ok(); });
        EXPECT_TRUE(ok) << name;
    };
    call("write_log", R"({"message":"a line"})");
    call("save_config", R"({"config":{"closeOnLaunch":true,"autoUpdate":false,"closeDelay":3}})");
    call("save_characters", R"({"characters":[]})");
    EXPECT_EQ(read_text(sandbox() / "local/launcher.log"), "a line\n");
    EXPECT_TRUE(std::filesystem::exists(sandbox() / "roaming/config.json"));
    EXPECT_EQ(read_text(sandbox() / "roaming/characters.json"), "[]");
    // Covers more than the three files: with an empty character list, no password key may appear
    // under the home folder either.
    EXPECT_TRUE(std::filesystem::is_empty(home()));
}

TEST_F(FoldersAndLog, LogAppendsEachMessageAsGivenWithOneLineFeed) {
    ASSERT_TRUE(append_launcher_log(folders(), "first").ok());
    ASSERT_TRUE(append_launcher_log(folders(), "").ok());
    ASSERT_TRUE(append_launcher_log(folders(), "two\nlines").ok());
    ASSERT_TRUE(append_launcher_log(folders(), "[2026-01-01T00:00:00.000Z] [INFO] page line").ok());
    // Only one line feed is added and nothing is escaped or stamped. The empty message gives a
    // blank line, "two\nlines" takes two lines, and the last message brought its own time stamp.
    EXPECT_EQ(read_text(local_dir() / "launcher.log"),
              "first\n\ntwo\nlines\n[2026-01-01T00:00:00.000Z] [INFO] page line\n");
}

TEST_F(FoldersAndLog, LogKeepsWhatTheFileHeldBefore) {
    write_text(local_dir() / "launcher.log", "older line\n");
    ASSERT_TRUE(append_launcher_log(folders(), "newer").ok());
    EXPECT_EQ(read_text(local_dir() / "launcher.log"), "older line\nnewer\n");
}

TEST_F(FoldersAndLog, LogFailureNamesTheCause) {
    std::filesystem::create_directories(local_dir() / "launcher.log");  // a folder where the file should be
    auto result = append_launcher_log(folders(), "x");
    ASSERT_FALSE(result.ok());
    // The system's text for errno 21 (EISDIR) follows a fixed prefix, so the log's reader learns
    // both the step and the cause.
    EXPECT_EQ(result.error(), "Failed to open log file: Is a directory (os error 21)");
}

TEST_F(FoldersAndLogUnderHome, TwoProcessesAppendingKeepEveryLineWhole) {
    // Both processes get the same 200 requests, so the log should hold 400 lines: 200 different
    // texts, each twice. A line torn by the other writer would show up as an extra text or a wrong
    // count.
    constexpr int kLines = 200;
    std::string requests;
    for (int i = 0; i < kLines; ++i)
        requests += R"({"kind":"invoke","id":)" + std::to_string(i) +
                    R"(,"name":"write_log","args":{"message":"line )" + std::to_string(i) +
                    " of a writer\"}}\n";
    // run_cli returns only when its process is done, so one run needs its own thread for the two
    // to overlap. The join must come before the log is read.
    std::thread other([&] { testing::run_cli({"bridge"}, requests); });
    testing::run_cli({"bridge"}, requests);
    other.join();
    std::string log = read_text(local_dir() / "launcher.log");
    std::map<std::string, int> seen;
    size_t start = 0;
    // Counts each complete line. A last piece without a line feed is not counted but leaves start
    // short of the file's end, which the next check catches.
    for (size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1)
        ++seen[log.substr(start, end - start)];
    EXPECT_EQ(start, log.size());
    ASSERT_EQ(seen.size(), static_cast<size_t>(kLines));
    for (const auto& [line, count] : seen) EXPECT_EQ(count, 2) << line;
}

// Every folder and file the launcher makes under HOME is the user's alone, whatever
// umask it was started with: a permissive one must not open them to others, a strict
// one must not lock the owner out.
TEST_F(FoldersAndLogUnderHome, EverythingCreatedIsTheUsersAloneWhateverTheUmask) {
    // A folder asked for as 0777 would be 0777, 0755 and 0500 under these masks. The last would
    // stop its owner from creating files in it, so the launcher cannot leave the mode to the
    // umask.
    for (mode_t mask : {mode_t{0000}, mode_t{0022}, mode_t{0277}}) {
        // std::to_string prints decimal, so octal 0022 shows as 18 and 0277 as 191.
        SCOPED_TRACE("umask " + std::to_string(mask));
        // Folders kept from the previous mask would hide what this one does to new ones. The home
        // folder is made again before the mask applies, so the test can always write to it.
        std::filesystem::remove_all(home());
        std::filesystem::create_directories(home());
        {
            // The scope ends before the walk below, so only what the launcher creates is made
            // under the tested mask.
            ScopedUmask scoped(mask);
            ASSERT_TRUE(append_launcher_log(folders(), "a line").ok());
            ASSERT_TRUE(save_config(folders(), Config{}).ok());
            ASSERT_TRUE(
                save_characters(folders(), {Character{"1", "name", "secret", false, "2024-01-01"}}).ok());
            write_applied_version(folders(), "1.5.0");
            write_client_launch_log(folders());
        }
        std::vector<std::string> seen;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home())) {
            seen.push_back(std::filesystem::relative(entry.path(), home()).string());
            // Modes are compared as octal text. The iterator does not list the home folder itself,
            // so the test's own folder is not judged.
            EXPECT_EQ(mode_of(entry.path()), entry.is_directory() ? "700" : "600") << seen.back();
        }
        std::sort(seen.begin(), seen.end());
        // The list is complete, so an unexpected file, such as a leftover temporary one, fails the
        // test too. It follows byte order: "-" sorts before "/", which puts the keys folder ahead
        // of the launcher folder's contents.
        EXPECT_EQ(seen, (std::vector<std::string>{
                            ".config",
                            ".config/MorvaneLauncher",
                            ".config/MorvaneLauncher/characters.json",
                            ".config/MorvaneLauncher/config.json",
                            ".local",
                            ".local/share",
                            ".local/share/MorvaneLauncher",
                            ".local/share/MorvaneLauncher-keys",
                            ".local/share/MorvaneLauncher-keys/password.key",
                            ".local/share/MorvaneLauncher/client-launch.log",
                            ".local/share/MorvaneLauncher/launcher.log",
                            ".morvanev2",
                            ".morvanev2/launcher_applied_version.txt",
                        }));
    }
}

// Tells the test loop how to make the path before the launcher uses it.
enum class Kind { Folder, File, Device };

// Folders and files left by older versions (or a permissive umask) are narrowed the
// next time the launcher uses them; another user's, and a device put in a file's
// place, are left as they are.
TEST_F(FoldersAndLog, LooseFoldersAndFilesOfTheUsersOwnAreNarrowedWhenUsed) {
    const uid_t self = ::geteuid();
    // chown takes a bare number, so no account with this id has to exist.
    const uid_t other = 65534;
    const auto log_file = local_dir() / "launcher.log";
    const auto client_log = local_dir() / "client-launch.log";
    const Folders folders = this->folders();
    // A failed ASSERT leaves only the lambda, so the loop still checks the mode afterwards.
    const auto append_log = [&] { ASSERT_TRUE(append_launcher_log(folders, "x").ok()); };
    // Each case makes the path with the given mode and owner, runs use, and expects the octal
    // mode. Narrowing is not the whole rule: a folder at 0500 gains its owner's write bit to reach
    // 700, and a file at 0700 loses its execute bit to reach 600. Several calls are made only for
    // this effect on the folder, and their results are dropped.
    struct Case {
        std::filesystem::path path;
        Kind kind;
        mode_t mode;
        uid_t owner;
        std::function<void()> use;
        const char* expected;
    } cases[] = {
        {roaming_dir(), Kind::Folder, 0755, self, [&] { (void)folders.config_path(); }, "700"},
        {roaming_dir(), Kind::Folder, 01777, self, [&] { (void)folders.characters_path(); }, "700"},
        {local_dir(), Kind::Folder, 0750, self, [&] { (void)folders.local_launcher_dir(); }, "700"},
        {game_folder(), Kind::Folder, 02775, self, [&] { (void)read_cache_version(folders); }, "700"},
        {game_folder(), Kind::Folder, 0500, self, [&] { (void)folders.game_dir(); }, "700"},
        {log_file, Kind::File, 0644, self, append_log, "600"},
        {log_file, Kind::File, 0700, self, append_log, "600"},
        {client_log, Kind::File, 0666, self, [&] { ASSERT_TRUE(platform::write_file(client_log, "").ok()); },
         "600"},
        {client_log, Kind::File, 0604, self,
         [&] { ASSERT_TRUE(platform::AppendFile::open(client_log).ok()); }, "600"},
        {game_folder() / "launcher_applied_version.txt", Kind::File, 0664, self,
         [&] { write_applied_version(folders, "2"); }, "600"},
        {roaming_dir() / "config.json", Kind::File, 0644, self,
         [&] { ASSERT_TRUE(save_config(folders, Config{}).ok()); }, "600"},
        {roaming_dir() / "characters.json", Kind::File, 0640, self,
         [&] { ASSERT_TRUE(save_characters(folders, {}).ok()); }, "600"},
        // Another user's folder or file in the user's folders is used, never changed.
        {local_dir(), Kind::Folder, 0755, other, [&] { (void)folders.local_launcher_dir(); }, "755"},
        {log_file, Kind::File, 0666, other, append_log, "666"},
        // A log sent to a null device: the device stays usable by everyone.
        {log_file, Kind::Device, 0666, self, append_log, "666"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string() + " " + std::to_string(c.mode) + " owned by " + std::to_string(c.owner));
        std::filesystem::remove_all(home());
        // For a file or a device only the parent is made, since a folder at the path itself would
        // block it.
        std::filesystem::create_directories(c.kind == Kind::Folder ? c.path : c.path.parent_path());
        if (c.kind == Kind::File) write_text(c.path, "old\n");
        // The kind is tested first, so mknod runs for the device case alone. It needs the
        // superuser, and an ordinary user skips the case without failing.
        if (c.kind == Kind::Device && ::mknod(c.path.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) {
            std::cout << "skipped: only the superuser can make a device\n";
            continue;
        }
        // Sets the bits exactly, because those asked for at creation pass through the umask first.
        // The device, made with 0600, gets its 0666 here.
        ASSERT_EQ(::chmod(c.path.c_str(), c.mode), 0);
        // chown is called only when the case names another owner, so an ordinary user still runs
        // the cases about their own files.
        if (c.owner != self && ::chown(c.path.c_str(), c.owner, c.owner) != 0) {
            std::cout << "skipped: only the superuser can give a file to another user\n";
            continue;
        }
        c.use();
        // For another user's path and for the device the expected mode is the starting one, so any
        // change at all fails.
        EXPECT_EQ(mode_of(c.path), c.expected);
    }
}

}  // namespace
}  // namespace morvane
