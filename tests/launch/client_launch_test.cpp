#include "launch/client_launch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include "launch/quick_play.h"
#include "launch_fixture.h"
#include "platform/process.h"

namespace morvane::testing {
namespace {

using namespace std::chrono_literals;

// Credentials that a shell or a naive quoting would mangle; each must arrive as one argument.
const std::string kUsername = "-a b'\"c\\;d \xC3\xA4";
const std::string kPassword = "-p \"w\" \\ ; $(id) 'x' \xC3\xA9\xE6\xBC\xA2";
const std::string kErrorLine = "test client error line\n";

std::string early_exit_line(int code) {
    return "Client process exited early with code " + std::to_string(code) +
           " \xE2\x80\x94 see client-launch.log";
}

class ClientLaunchTest : public LaunchTest {
protected:
    std::string launch_line(const std::string& username, int count) const {
        return "Launching client for user '" + username + "' with " + std::to_string(count) +
               " args (java=java, log=" + launch_log().string() + ")";
    }
    std::vector<std::string> full_arguments(const std::string& username, const std::string& password) const {
        auto expected = jvm_options();
        expected.push_back("-Dlauncher.username=" + username);
        expected.push_back("-Dlauncher.password=" + password);
        expected.push_back("-jar");
        expected.push_back(client_jar().string());
        expected.push_back("-username:" + username);
        expected.push_back("-password:" + password);
        return expected;
    }
};

TEST_F(ClientLaunchTest, StartsClientWithSeventeenArgumentsCopiesErrorsAndNotesEarlyFailure) {
    install_client();
    set_behaviour("*\t1\t500\n");
    write_text(launch_log(), "left over from an earlier launch\n");

    auto launched = launch_client(folders(), kUsername, kPassword);
    ASSERT_TRUE(launched.ok()) << launched.error();

    auto runs = wait_for_runs(1);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].arguments(), full_arguments(kUsername, kPassword));
    EXPECT_EQ(runs[0].working_folder, local_dir().string());
    EXPECT_EQ(runs[0].argv[0], platform::find_program("java").value_or("").string());
    // The whole log: the launch line names the user and the count, never the password.
    EXPECT_TRUE(wait_for_launcher_log(launch_line(kUsername, 17) + "\n" + early_exit_line(1) + "\n"))
        << launcher_log();
    EXPECT_TRUE(wait_until([&] { return read_text(launch_log()) == kErrorLine; }, 10s))
        << read_text(launch_log());
}

// The password reaches the client exactly as it did on the command line, but the
// runtime's command line, which every local user can read, names only where the
// arguments come from. Each case would break one way of quoting an argument file.
TEST_F(ClientLaunchTest, CredentialsReachTheClientExactlyButNeverItsCommandLine) {
    install_client();
    struct Case {
        std::string username;
        std::string password;
        // What a command line carries when that differs: the text up to a NUL.
        std::optional<std::string> received = std::nullopt;
    };
    const Case cases[] = {
        {"spaces and quotes", " two  words it's \"quoted\" '' \"\" "},
        {"backslashes", "\\ \\\\ \\\" \\n \\' trailing\\"},
        {"comments, files, letters",
         "#no comment @/etc/passwd @ \xC3\xA4\xC3\xB6 \xE6\xBC\xA2 \xF0\x9F\x94\x91"},
        {"@control", "line\nbreak\r\ttab\f\x01\x1b\x7f end"},
        {"nul", std::string("before\0after", 12), "before"},
    };
    for (const Case& current : cases) {
        auto launched = launch_client(folders(), current.username, current.password);
        ASSERT_TRUE(launched.ok()) << launched.error();
    }
    auto runs = wait_for_runs(std::size(cases));
    ASSERT_EQ(runs.size(), std::size(cases));
    const std::vector<std::string> command_line = {platform::find_program("java").value_or("").string(),
                                                   "@" + platform::private_file_path()};
    for (const Case& current : cases) {
        auto run = std::find_if(runs.begin(), runs.end(), [&](const ClientRun& candidate) {
            return candidate.program_arguments.front() == "-username:" + current.username;
        });
        ASSERT_NE(run, runs.end()) << current.username;
        EXPECT_EQ(run->arguments(),
                  full_arguments(current.username, current.received.value_or(current.password)))
            << current.username;
        EXPECT_EQ(run->argv, command_line) << current.username;
    }
}

// Sets locale variables for one scope, unsetting those given no value.
class ScopedLocale {
public:
    explicit ScopedLocale(const std::vector<std::pair<std::string, std::optional<std::string>>>& variables) {
        for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
            const char* value = std::getenv(name);
            m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
            ::unsetenv(name);
        }
        for (const auto& [name, value] : variables)
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
    }
    ~ScopedLocale() {
        for (const auto& [name, value] : m_saved)
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
    }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// The runtime decodes its arguments in the locale's character set; a player whose
// session runs in the POSIX locale, or in a locale of another character set, still
// logs in with every letter of the name and password.
TEST_F(ClientLaunchTest, NonAsciiCredentialsArriveExactlyWhateverTheLocale) {
    install_client();
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::optional<std::string>>> locale;
    };
    const Case cases[] = {
        {"no locale at all", {}},
        {"LC_ALL=C over a UTF-8 LANG", {{"LC_ALL", "C"}, {"LANG", "C.UTF-8"}}},
        {"LC_CTYPE=POSIX", {{"LC_CTYPE", "POSIX"}}},
        {"a UTF-8 LC_ALL", {{"LC_ALL", "C.UTF-8"}}},
    };
    const std::string password = "p\xC3\xA4ssw\xC3\xB6rd \xE6\xBC\xA2 \xF0\x9F\x94\x91";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(local_dir() / "runs");
        const std::string username = std::string("j\xC3\xBCrgen ") + c.what;
        {
            ScopedLocale locale(c.locale);
            auto launched = launch_client(folders(), username, password);
            ASSERT_TRUE(launched.ok()) << launched.error();
        }
        auto runs = wait_for_runs(1);
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].arguments(), full_arguments(username, password));
    }
}

// Files and sockets that the launcher's libraries opened without close-on-exec stay
// with the launcher.
TEST_F(ClientLaunchTest, ClientGetsNoneOfTheLaunchersOpenFiles) {
    install_client();
    const std::filesystem::path held = sandbox() / "held-open.txt";
    write_text(held, "held");
    int held_file = ::open(held.c_str(), O_RDONLY);
    int sockets[2];
    ASSERT_GE(held_file, 0);
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
    struct stat socket_info {};
    ASSERT_EQ(::fstat(sockets[0], &socket_info), 0);
    const std::string socket_name = "socket:[" + std::to_string(socket_info.st_ino) + "]";

    auto launched = launch_client(folders(), "a", "b");
    ASSERT_TRUE(launched.ok()) << launched.error();
    auto runs = wait_for_runs(1);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_FALSE(runs[0].open_files.empty());
    for (const std::string& file : runs[0].open_files) {
        EXPECT_NE(file, held.string());
        EXPECT_NE(file, socket_name);
    }
    for (int fd : {held_file, sockets[0], sockets[1]}) ::close(fd);
}

TEST_F(ClientLaunchTest, ClientKilledBySignalIsNotedWithTheShellsCode) {
    install_client();
    set_behaviour("*\t-9\t300\n");

    auto launched = launch_client(folders(), "a", "b");
    ASSERT_TRUE(launched.ok()) << launched.error();
    EXPECT_TRUE(wait_for_launcher_log(launch_line("a", 17) + "\n" + early_exit_line(137) + "\n"))
        << launcher_log();
}

TEST_F(ClientLaunchTest, NoEarlyExitLineForCleanExitOrFailureAfterTwoSeconds) {
    install_client();
    set_behaviour("*\t0\t500\nlate\t1\t3000\n");

    auto clean = launch_client(folders(), "", "never passed");
    ASSERT_TRUE(clean.ok()) << clean.error();
    auto late = launch_client(folders(), "late", "pw");
    ASSERT_TRUE(late.ok()) << late.error();
    auto watches_done = std::chrono::steady_clock::now() + 2500ms;

    auto runs = wait_for_runs(2);
    ASSERT_EQ(runs.size(), 2u);
    auto empty_username = runs[0].arguments().size() == 13 ? runs[0] : runs[1];
    auto expected = jvm_options();
    expected.push_back("-jar");
    expected.push_back(client_jar().string());
    EXPECT_EQ(empty_username.arguments(), expected);

    ASSERT_TRUE(wait_for_exits(2));
    std::this_thread::sleep_until(watches_done);
    EXPECT_EQ(launcher_log(), launch_line("", 13) + "\n" + launch_line("late", 17) + "\n");
}

TEST_F(ClientLaunchTest, RefusesMissingAndCorruptClientAndDeletesTheCorruptOne) {
    const std::string not_found = "Client JAR not found. Click Play to download the client first.";
    const std::string corrupt =
        "Client JAR is corrupt (likely a failed download). Click Play to re-download the client.";
    struct Case {
        const char* name;
        std::optional<std::string> content;
        std::string expected;
    };
    const Case cases[] = {
        {"absent", std::nullopt, not_found},
        {"empty", std::string(), corrupt},
        {"three bytes", std::string("PK\x03", 3), corrupt},
        {"wrong fourth byte", std::string("PK\x03\x05rest", 8), corrupt},
        {"not an archive", std::string("#!/bin/sh\n"), corrupt},
    };
    for (const Case& current : cases) {
        std::filesystem::remove(client_jar());
        if (current.content) write_text(client_jar(), *current.content);
        auto answer = launch_client(folders(), "a", "b");
        ASSERT_FALSE(answer.ok()) << current.name;
        EXPECT_EQ(answer.error(), current.expected) << current.name;
        EXPECT_FALSE(std::filesystem::exists(client_jar())) << current.name;
        // With the corrupt client gone, the next Play asks for a download.
        auto again = launch_client(folders(), "a", "b");
        EXPECT_EQ(again.ok() ? "" : again.error(), not_found) << current.name;
    }
    EXPECT_EQ(launcher_log(), "");
}

TEST_F(ClientLaunchTest, EmptyArchiveSignaturePassesAndTheRuntimesFailureIsNoted) {
    // The four bytes an empty ZIP archive begins with; the runtime itself then refuses it.
    std::string empty_archive("PK\x05\x06", 4);
    empty_archive.append(18, '\0');
    write_text(client_jar(), empty_archive);

    auto launched = launch_client(folders(), "a", "b");
    ASSERT_TRUE(launched.ok()) << launched.error();
    EXPECT_TRUE(wait_for_launcher_log(launch_line("a", 17) + "\n" + early_exit_line(1) + "\n"))
        << launcher_log();
    EXPECT_EQ(read_text(client_jar()), empty_archive);
}

TEST_F(ClientLaunchTest, RuntimeThatCannotStartIsReportedAfterTheLaunchLine) {
    install_client();
    std::filesystem::create_directories(sandbox() / "empty-bin");
    ScopedPath path((sandbox() / "empty-bin").string());

    auto answer = launch_client(folders(), "a", "secret");
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "Failed to launch client with java: No such file or directory (os error 2)");
    EXPECT_EQ(launcher_log(), launch_line("a", 17) + "\n");
}

// A username is the player's own text: whatever it holds, Play and Quick Play each add
// exactly one line to the launcher log, with the name's control characters escaped.
TEST_F(ClientLaunchTest, AUsernameCannotForgeLauncherLogLines) {
    write_text(client_jar(), "PK\x03\x04");
    std::filesystem::create_directories(sandbox() / "empty-bin");
    ScopedPath path((sandbox() / "empty-bin").string());
    struct Case {
        std::string username;
        std::string logged;
    } cases[] = {
        {"a\n[2026-01-01T00:00:00.000Z] [INFO] forged", "a\\n[2026-01-01T00:00:00.000Z] [INFO] forged"},
        {"b\rc", "b\\rc"},
        {"\x1b[2Jd", "\\u001B[2Jd"},
    };
    std::string expected;
    for (const Case& c : cases) {
        (void)launch_client(folders(), c.username, "p");
        Json credentials = Json::array({Json::array({c.username, "p"})});
        (void)launch_quick_play_command(CommandCall("launch_quick_play", Json{{"credentials", credentials}}),
                                        CommandContext{Settings{}, folders(), nullptr, nullptr});
        expected +=
            launch_line(c.logged, 17) + "\n" + "Quick Play launching client 1 for user '" + c.logged + "'\n";
    }
    EXPECT_EQ(launcher_log(), expected);
}

// The runtime's performance data file would keep every option, the password among
// them, in the temporary folder after the client is gone, even after a kill.
TEST_F(ClientLaunchTest, TheRuntimeKeepsNoPerformanceDataFile) {
    install_client();
    set_behaviour("*\t0\t3000\n");
    ASSERT_TRUE(launch_client(folders(), "a", "secret").ok());
    ASSERT_EQ(wait_for_runs(1).size(), 1u);
    std::string pid;
    for (const auto& entry : std::filesystem::directory_iterator(local_dir() / "runs"))
        if (entry.path().extension() == ".run") pid = entry.path().stem().string();
    ASSERT_FALSE(pid.empty());
    const passwd* user = ::getpwuid(::geteuid());
    ASSERT_NE(user, nullptr);
    const std::filesystem::path perf_data =
        std::filesystem::path("/tmp") / ("hsperfdata_" + std::string(user->pw_name)) / pid;
    EXPECT_FALSE(std::filesystem::exists(perf_data)) << perf_data;
    EXPECT_TRUE(wait_for_exits(1));
}

// A crash of the client's runtime writes its error report, whose command line holds
// the password, beside the logs players send to support, and a core file with the
// password in memory where the core limit allows one; neither may be left anywhere.
TEST_F(ClientLaunchTest, ACrashingClientLeavesNoFileWithThePassword) {
    install_client();
    set_behaviour("*\tcrash\t0\n");
    const std::string password = "crash-secret-\xC3\xA4";
    ASSERT_TRUE(launch_client(folders(), "a", password).ok());
    ASSERT_EQ(wait_for_runs(1).size(), 1u);
    std::string pid;
    for (const auto& entry : std::filesystem::directory_iterator(local_dir() / "runs"))
        if (entry.path().extension() == ".run") pid = entry.path().stem().string();
    ASSERT_FALSE(pid.empty());
    // Gone once the runtime has written what it writes and its process has been reaped.
    EXPECT_TRUE(wait_until([&] { return !std::filesystem::exists("/proc/" + pid); }, 30s));

    const std::string report = "hs_err_pid" + pid + ".log";
    for (const auto& folder :
         {local_dir(), sandbox(), std::filesystem::temp_directory_path(), std::filesystem::path("/tmp")})
        EXPECT_FALSE(std::filesystem::exists(folder / report)) << folder;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(sandbox())) {
        // The stand-in client's own records of what it received hold the password by design.
        if (!entry.is_regular_file() || entry.path().parent_path() == local_dir() / "runs") continue;
        EXPECT_EQ(read_text(entry.path()).find("crash-secret"), std::string::npos) << entry.path();
        EXPECT_FALSE(entry.path().filename().string().starts_with("core")) << entry.path();
    }
}

}  // namespace
}  // namespace morvane::testing
