#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/known_folders.h"
#include "platform/process.h"
#include "support/sandbox.h"
#include "support/stand_in_record.h"
#include "support/stream_text.h"

namespace morvane::testing {
namespace {

using namespace std::string_literals;

class ProcessWindowsTest : public SandboxedTest {
protected:
    static platform::ProcessSpawnOptions stand_in(std::vector<std::string> arguments) {
        platform::ProcessSpawnOptions options;
        options.program = platform::find_program("java").value_or("java-not-found");
        options.arguments = std::move(arguments);
        options.stdout_mode = platform::StreamMode::Pipe;
        return options;
    }

    static StandInRecord run(const platform::ProcessSpawnOptions& options, int expected_code = 0) {
        auto started = platform::spawn_process(options);
        EXPECT_TRUE(started.ok()) << started.error();
        if (!started.ok()) return {};
        std::string printed = read_all(started->take_stdout());
        EXPECT_EQ(started->wait().code, expected_code);
        return parse_stand_in_record(printed);
    }
};

// The argument list becomes one command line, which the started program splits again
// by rules of its own; both common splitters must give back exactly the list.
TEST_F(ProcessWindowsTest, EveryArgumentComesBackWhole) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {""},
        {"", ""},
        {"plain", "two words", "tab\there", "new\nline", "vertical\vtab", " leading", "trailing "},
        {"quote\"inside", "\"starts", "ends\"", "\"", "\"\"", "\"two words\""},
        {"trailing\\", "trailing space \\", "two\\\\", "C:\\Program Files\\Java\\", "\\\\server\\share\\"},
        {"back\\\"quote", "back\\\\\"quote", "a\\\\b c", "\\\"", "x \\\\\\\"y"},
        {"ünïcødé ✓", "日本語 テキスト", "emoji 😀", "%PATH%", "^&|<>()", "-Dname=va lue", "@not-a-file"},
        {"--server=morvane", "--username", "a b", "--password", "p\"w\\ \\\" x"},
    };
    for (const auto& arguments : cases) {
        // "@not-a-file" as the first argument would be read as an argument file.
        StandInRecord received = run(stand_in(arguments));
        EXPECT_EQ(received.runtime_arguments, arguments) << received.command_line;
        EXPECT_EQ(received.shell_arguments, arguments) << received.command_line;
    }
}

// The bare-name lookup: the executable's folder first, ".exe" added to a name without
// an extension; a name with a folder or drive in it is not a bare name; nothing found
// answers nothing.
TEST_F(ProcessWindowsTest, BareNameLookup) {
    const auto own_folder = platform::current_executable().parent_path();
    struct Case {
        std::string name;
        std::optional<std::filesystem::path> found;
    };
    const Case cases[] = {
        {"java", own_folder / "java.exe"},
        {"java.exe", own_folder / "java.exe"},
        {"JAVA", own_folder / "JAVA.exe"},
        {"cmd", std::nullopt},  // compared by folder below: the system folder's
        {"morvane-no-such-program", std::nullopt},
        {"", std::nullopt},
        {".\\java", std::nullopt},
        {"tests/java", std::nullopt},
        {"C:java", std::nullopt},
    };
    for (const auto& c : cases) {
        auto found = platform::find_program(c.name);
        if (c.name == "cmd") {
            ASSERT_TRUE(found.has_value());
            EXPECT_EQ(found->filename(), "cmd.exe");
            EXPECT_NE(found->parent_path(), own_folder);
            continue;
        }
        EXPECT_EQ(found, c.found) << c.name;
    }
}

// The current folder is never searched, even when the program is there.
TEST_F(ProcessWindowsTest, CurrentFolderIsNotSearched) {
    write_text(sandbox() / "morvane-only-here.exe", "not a program");
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(sandbox());
    auto found = platform::find_program("morvane-only-here");
    std::filesystem::current_path(before);
    EXPECT_EQ(found, std::nullopt);
}

// The working folder, the exit code, input from NUL and the private file, which travels
// on a pipe named by private_file_path() and reads like a file.
TEST_F(ProcessWindowsTest, WorkingFolderExitCodeInputAndPrivateFile) {
    auto options = stand_in({"--exit-with", "37"});
    options.working_directory = sandbox();
    StandInRecord received = run(options, 37);
    EXPECT_EQ(utf8_path(received.working_folder), sandbox());
    EXPECT_EQ(received.input, "");

    const std::string secret = "--password\n\"p w\"\nü\n"s + std::string(200'000, 'x');
    auto with_file = stand_in({"@" + platform::private_file_path(), "visible"});
    with_file.private_file = secret;
    received = run(with_file);
    EXPECT_EQ(received.argument_file, secret);
    EXPECT_EQ(received.command_line.find("password"), std::string::npos);

    with_file.private_file = std::string(platform::kMaxPrivateFileSize + 1, 'x');
    EXPECT_FALSE(platform::spawn_process(with_file).ok());
}

// What cannot be started says why in the system's words.
TEST_F(ProcessWindowsTest, FailureToStartGivesTheSystemText) {
    platform::ProcessSpawnOptions options;
    options.program = sandbox() / "missing.exe";
    auto started = platform::spawn_process(options);
    ASSERT_FALSE(started.ok());
    EXPECT_NE(started.error().find("(os error 2)"), std::string::npos) << started.error();
}

}  // namespace
}  // namespace morvane::testing
