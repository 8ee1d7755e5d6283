#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/known_folders.h"
#include "support/cli_runner.h"
#include "support/sandbox.h"
#include "support/stand_in_record.h"
#include "support/zip_writer.h"

namespace morvane::testing {
namespace {

using namespace std::chrono_literals;

// The arguments of a Java argument file as the runtime reads the launcher's: one per
// line, in double quotes, with backslash escapes.
std::vector<std::string> java_arguments(const std::string& file) {
    std::vector<std::string> arguments;
    std::string current;
    bool escaped = false;
    for (char c : file) {
        if (escaped) {
            current += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c == 'f' ? '\f' : c;
            escaped = false;
        } else if (c == '\\') {
            escaped = true;
        } else if (c == '\n') {
            arguments.push_back(current.size() >= 2 ? current.substr(1, current.size() - 2) : "(unquoted)");
            current.clear();
        } else {
            current += c;
        }
    }
    return arguments;
}

// Bytes in the ANSI code page as UTF-8: what the runtime makes of an argument.
std::string from_code_page(const std::string& bytes) {
    if (bytes.empty()) return {};
    const int length =
        MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), length);
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, text.data(), size, nullptr, nullptr);
    return text;
}

// The arguments as the runtime takes them: it reads its argument file byte by byte and
// decodes each argument in the ANSI code page, as it does its command line.
std::vector<std::string> runtime_arguments(const std::string& file) {
    std::vector<std::string> arguments = java_arguments(file);
    for (std::string& argument : arguments) argument = from_code_page(argument);
    return arguments;
}

// The client's path as the runtime was given it, in a form its code page holds (the
// sandbox's folders are named in two scripts), put back as the launcher knows it once it
// is seen to name the same file.
std::vector<std::string> with_client_path(std::vector<std::string> arguments,
                                          const std::filesystem::path& client) {
    auto jar = std::find(arguments.begin(), arguments.end(), "-jar");
    if (jar == arguments.end() || ++jar == arguments.end()) return arguments;
    std::error_code error;
    if (std::filesystem::equivalent(utf8_path(*jar), client, error)) *jar = client.string();
    return arguments;
}

// The system's java.exe is the stand-in, found on PATH as the launcher looks for it.
class ClientLaunchWindowsTest : public SandboxedHomeTest {
protected:
    void SetUp() override {
        SandboxedHomeTest::SetUp();
        const auto bin = sandbox() / "bin";
        std::filesystem::create_directories(bin);
        std::filesystem::copy_file(platform::current_executable().parent_path() / "java.exe",
                                   bin / "java.exe");
        // In wide characters: the narrow variables are in the ANSI code page.
        m_saved_path = _wgetenv(L"PATH") ? _wgetenv(L"PATH") : L"";
        _wputenv_s(L"PATH", (bin.wstring() + L";" + m_saved_path).c_str());
        _wputenv_s(L"MORVANE_STAND_IN_RECORD", record_file().c_str());
        // The launcher checks that the client is a ZIP archive; the stand-in never reads it.
        write_text(local_dir() / "client.jar", make_zip({{.name = "TestClient.class", .content = "x"}}));
    }
    void TearDown() override {
        _wputenv_s(L"PATH", m_saved_path.c_str());
        _wputenv_s(L"MORVANE_STAND_IN_RECORD", L"");
        SandboxedHomeTest::TearDown();
    }

    std::filesystem::path record_file() const { return sandbox() / "java-record"; }

    StandInRecord wait_for_record() const {
        for (auto deadline = std::chrono::steady_clock::now() + 30s;
             std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(50ms))
            if (std::filesystem::exists(record_file())) {
                // Seen once under a loaded Wine: a record read short, as if not yet all
                // there; it is read again until whole or the time is up.
                try {
                    return parse_stand_in_record(read_text(record_file()));
                } catch (const std::exception&) {
                }
            }
        ADD_FAILURE() << "the client did not start";
        return {};
    }

private:
    std::wstring m_saved_path;
};

// Play: the runtime found by its bare name is started in the local launcher folder with
// one argument, the private file, which holds the Java options and the credentials;
// neither the password nor the username is on the command line any user can read.
TEST_F(ClientLaunchWindowsTest, PlayStartsTheRuntimeWithItsArgumentsInThePrivateFile) {
    CliRun run = run_cli({"invoke", "launch_client", R"({"username":"a b","password":"p\"w \\ ü"})"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "{\"ok\":null}\n");
    EXPECT_EQ(run.err, "No bundled JRE found, will use system Java\n");

    StandInRecord received = wait_for_record();
    EXPECT_EQ(utf8_path(received.working_folder), local_dir());
    ASSERT_EQ(received.runtime_arguments.size(), 1u) << received.command_line;
    EXPECT_EQ(received.runtime_arguments, received.shell_arguments);
    EXPECT_TRUE(received.runtime_arguments[0].starts_with("@\\\\.\\pipe\\")) << received.runtime_arguments[0];
    EXPECT_EQ(received.command_line.find("p\\\"w"), std::string::npos);
    EXPECT_EQ(received.command_line.find("a b"), std::string::npos);
    const std::vector<std::string> expected = {
        "-Xmx2G",
        "-Xms512M",
        "--add-opens",
        "java.base/java.lang=ALL-UNNAMED",
        "--add-opens",
        "java.base/java.util=ALL-UNNAMED",
        "--add-opens",
        "java.base/java.lang.reflect=ALL-UNNAMED",
        "-XX:-UsePerfData",
        "-XX:+ErrorFileToStdout",
        "-XX:-CreateCoredumpOnCrash",
        "-Dlauncher.username=a b",
        "-Dlauncher.password=p\"w \\ ü",
        "-jar",
        (local_dir() / "client.jar").string(),
        "-username:a b",
        "-password:p\"w \\ ü",
    };
    EXPECT_EQ(with_client_path(runtime_arguments(received.argument_file), local_dir() / "client.jar"),
              expected);
}

// A password's letters outside ASCII reach the runtime in the bytes of the system's code
// page, the only ones it decodes them from; one the code page lacks would arrive as
// another letter or a question mark, so the launch is refused instead.
TEST_F(ClientLaunchWindowsTest, CredentialsAreWrittenInTheCodePageTheRuntimeDecodes) {
    if (GetACP() != 1252)
        GTEST_SKIP() << "the checks name letters of code page 1252, this one is " << GetACP();
    CliRun run =
        run_cli({"invoke", "launch_client", R"({"username":"j\u00fcrgen","password":"p\u00e4ssw\u00f6rd"})"});
    EXPECT_EQ(run.out, "{\"ok\":null}\n") << run.err;
    StandInRecord received = wait_for_record();
    EXPECT_NE(received.argument_file.find("\"-password:p\xE4ssw\xF6rd\""), std::string::npos)
        << received.argument_file;
    const auto arguments = runtime_arguments(received.argument_file);
    ASSERT_FALSE(arguments.empty());
    EXPECT_EQ(arguments.back(), "-password:p\xC3\xA4ssw\xC3\xB6rd");

    std::filesystem::remove(record_file());
    CliRun refused = run_cli({"invoke", "launch_client", R"({"username":"a","password":"\u6f22\u5b57"})"});
    EXPECT_EQ(
        refused.out,
        "{\"error\":\"Failed to launch client with java.exe: the system's code page 1252 cannot carry every "
        "character of the username, the password or the client's path\"}\n");
    EXPECT_FALSE(std::filesystem::exists(record_file()));
}

}  // namespace
}  // namespace morvane::testing
