#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

#include "platform/utf8_environment_linux.h"
#include "support/sandbox.h"
#include "support/stream_text.h"

namespace morvane::testing {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// Runs the script through "sh -c" and hands the caller the running process, which the caller then
// has to wait for.
platform::Process start_shell(const std::string& script) {
    platform::ProcessSpawnOptions options;
    options.program = platform::find_program("sh").value();
    options.arguments = {"-c", script};
    auto started = platform::spawn_process(options);
    EXPECT_TRUE(started.ok()) << started.error();
    return std::move(started).value();
}

class ProcessTest : public SandboxedTest {
protected:
    // Runs the descriptor lister and answers what it printed.
    Result<std::string> list_descriptors(std::optional<std::string> private_file) {
        platform::ProcessSpawnOptions options;
        options.program = MORVANE_FD_LISTER;
        // The path is passed as an argument only when there is a file to read. This test must come
        // before the move below, which takes the content out of the optional.
        if (private_file) options.arguments = {platform::private_file_path()};
        options.stdout_mode = platform::StreamMode::Pipe;
        options.private_file = std::move(private_file);
        auto started = platform::spawn_process(options);
        // Passed on rather than asserted, so that a test can examine the error of a start that is
        // meant to fail.
        if (!started.ok()) return std::move(started).take_error();
        // The output is read to its end before waiting. A child that prints more than the pipe can
        // hold would otherwise block on writing while the parent blocks on its exit.
        std::string printed = read_all(started->take_stdout());
        EXPECT_EQ(started->wait().code, 0);
        return printed;
    }
};

// The launcher holds files and sockets that libraries opened without close-on-exec;
// none of them may reach a started program, which gets its standard streams and, when
// it has one, its private file at descriptor 3.
TEST_F(ProcessTest, StartedProgramGetsOnlyItsStreamsAndPrivateFile) {
    write_text(sandbox() / "held.txt", "held");
    // Opened without O_CLOEXEC on purpose, so the descriptor would survive into the child unless
    // the spawn keeps it out.
    int held_file = ::open((sandbox() / "held.txt").c_str(), O_RDONLY);
    int sockets[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
    // A copy at a high number catches a spawn that closes only the first few descriptors. dup2
    // leaves the copy inheritable.
    int high = ::dup2(held_file, 200);
    ASSERT_GE(held_file, 0);
    ASSERT_EQ(high, 200);

    // The s suffix keeps the NUL byte and what follows it. Quotes, backslashes and line breaks
    // would reveal any quoting or text conversion on the way.
    const std::string binary_secret = "a \"b\" 'c' \\ # @ \n\r\0 \xC3\xA4"s;
    std::string large(platform::kMaxPrivateFileSize, 'x');
    struct Case {
        const char* name;
        std::optional<std::string> private_file;
        std::string expected;
    };
    const Case cases[] = {
        {"streams only", std::nullopt, "0 1 2\n"},
        {"with a private file", binary_secret, "0 1 2 3\n" + binary_secret},
        {"empty private file", std::string(), "0 1 2 3\n"},
        {"largest private file", large, "0 1 2 3\n" + large},
    };
    for (const Case& current : cases) {
        auto printed = list_descriptors(current.private_file);
        ASSERT_TRUE(printed.ok()) << current.name << ": " << printed.error();
        // Only the first 200 bytes are compared, together with the full size, so a mismatch in the
        // largest case does not flood the log.
        EXPECT_EQ(printed->substr(0, 200), current.expected.substr(0, 200)) << current.name;
        EXPECT_EQ(printed->size(), current.expected.size()) << current.name;
    }

    // One byte over the limit must fail to start, where exactly the limit worked above.
    auto too_long = list_descriptors(std::string(platform::kMaxPrivateFileSize + 1, 'x'));
    ASSERT_FALSE(too_long.ok());
    EXPECT_EQ(too_long.error(), "Argument list too long (os error 7)");
    for (int fd : {held_file, high, sockets[0], sockets[1]}) ::close(fd);
}

TEST_F(ProcessTest, ExitStatusTellsAnExitCodeFromASignal) {
    struct Case {
        const char* script;
        std::optional<int> code;
        std::optional<int> signal;
    };
    // In the last two scripts the shell signals itself through $$, so it ends without an exit code
    // and only the signal is set.
    const Case cases[] = {
        {"exit 0", 0, std::nullopt},
        {"exit 7", 7, std::nullopt},
        {"kill -TERM $$", std::nullopt, 15},
        {"kill -KILL $$", std::nullopt, 9},
    };
    for (const Case& current : cases) {
        auto status = start_shell(current.script).wait();
        EXPECT_EQ(status.code, current.code) << current.script;
        EXPECT_EQ(status.signal, current.signal) << current.script;
    }
}

// A handle without a child of its own must not wait for, or reap, another child.
TEST_F(ProcessTest, WaitOnASpentOrEmptyHandleLeavesOtherChildrenAlone) {
    // Stays alive for about a second and ends with a code of its own, so it would be noticed if
    // another handle waited for it or took its status.
    platform::Process running = start_shell("sleep 1; exit 7");
    platform::Process spent = start_shell("exit 3");
    ASSERT_EQ(spent.wait().code, 3);
    platform::Process moved_from = start_shell("exit 0");
    // The child now belongs to owner, which leaves moved_from without one.
    platform::Process owner(std::move(moved_from));

    for (platform::Process* handle : {&spent, &moved_from}) {
        auto before = std::chrono::steady_clock::now();
        auto status = handle->wait();
        // Half a second is well below the sleep of the running child, so a wait that blocked on
        // that child would exceed it.
        EXPECT_LT(std::chrono::steady_clock::now() - before, 500ms);
        EXPECT_FALSE(status.code.has_value());
        EXPECT_FALSE(status.signal.has_value());
    }
    // Both children still deliver their codes, which they could not if one of the empty handles
    // had reaped them.
    EXPECT_EQ(running.wait().code, 7);
    EXPECT_EQ(owner.wait().code, 0);
}

}  // namespace
}  // namespace morvane::testing

namespace morvane::platform {
namespace {

// A program decodes text by the locale of LC_ALL, else LC_CTYPE, else LANG; only the
// character type may change, and only when it is not UTF-8 already.
TEST(Utf8Environment, SetsOnlyTheCharacterTypeAndOnlyWhereItIsNotUtf8) {
    struct Case {
        const char* what;
        std::vector<const char*> environment;
        std::optional<std::vector<std::string>> expected;
    };
    const Case cases[] = {
        {"UTF-8 already", {"HOME=/h", "LANG=de_DE.utf8"}, std::nullopt},
        {"UTF-8 by LC_ALL over a POSIX LANG", {"LANG=C", "LC_ALL=en_GB.UTF-8@euro"}, std::nullopt},
        {"no locale", {"HOME=/h"}, std::vector<std::string>{"HOME=/h", "LC_CTYPE=C.UTF-8"}},
        {"empty LC_ALL counts as unset", {"LC_ALL=", "LANG=C.UTF-8"}, std::nullopt},
        {"POSIX LC_CTYPE, UTF-8 LANG kept for the rest",
         {"LANG=fr_FR.UTF-8", "LC_CTYPE=POSIX", "LC_TIME=C"},
         std::vector<std::string>{"LANG=fr_FR.UTF-8", "LC_TIME=C", "LC_CTYPE=C.UTF-8"}},
        {"LC_ALL's other categories kept",
         {"LC_ALL=de_DE.ISO-8859-1", "LC_MESSAGES=C", "PATH=/bin"},
         std::vector<std::string>{"PATH=/bin", "LC_COLLATE=de_DE.ISO-8859-1", "LC_MESSAGES=de_DE.ISO-8859-1",
                                  "LC_MONETARY=de_DE.ISO-8859-1", "LC_NUMERIC=de_DE.ISO-8859-1",
                                  "LC_TIME=de_DE.ISO-8859-1", "LC_PAPER=de_DE.ISO-8859-1",
                                  "LC_NAME=de_DE.ISO-8859-1", "LC_ADDRESS=de_DE.ISO-8859-1",
                                  "LC_TELEPHONE=de_DE.ISO-8859-1", "LC_MEASUREMENT=de_DE.ISO-8859-1",
                                  "LC_IDENTIFICATION=de_DE.ISO-8859-1", "LC_CTYPE=C.UTF-8"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<const char*> environment = c.environment;
        environment.push_back(nullptr);
        EXPECT_EQ(utf8_environment(environment.data()), c.expected);
    }
}

}  // namespace
}  // namespace morvane::platform
