// The real morvane-launcher.exe under Wine: its version resource, and its start-up
// when the window cannot be had. No WebView2 runtime exists on these machines, so the
// loader answers as it does on a Windows without one.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "core/version.h"
#include "platform/wide_text.h"
#include "support/cli_runner.h"
#include "support/sandbox.h"

namespace morvane::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kLauncher = utf8_path(MORVANE_LAUNCHER_PATH);

std::string string_value(const std::string& block, const wchar_t* name) {
    void* value = nullptr;
    UINT size = 0;
    const std::wstring path = L"\\StringFileInfo\\040904B0\\" + std::wstring(name);
    if (!VerQueryValueW(block.data(), path.c_str(), &value, &size) || size == 0) return "(none)";
    return platform::narrow(static_cast<const wchar_t*>(value));
}

std::string fixed_version(DWORD most, DWORD least) {
    return std::to_string(HIWORD(most)) + "." + std::to_string(LOWORD(most)) + "." +
           std::to_string(HIWORD(least)) + "." + std::to_string(LOWORD(least));
}

TEST(LauncherExecutable, VersionResourceNamesTheProductAndItsVersion) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(kLauncher.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::string block(size, '\0');
    ASSERT_TRUE(GetFileVersionInfoW(kLauncher.c_str(), 0, size, block.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixed_size = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixed_size));
    EXPECT_EQ(fixed_version(fixed->dwFileVersionMS, fixed->dwFileVersionLS),
              std::string(kLauncherVersion) + ".0");
    EXPECT_EQ(fixed_version(fixed->dwProductVersionMS, fixed->dwProductVersionLS),
              std::string(kLauncherVersion) + ".0");
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
    EXPECT_EQ(string_value(block, L"FileVersion"), kLauncherVersion);
    EXPECT_EQ(string_value(block, L"ProductVersion"), kLauncherVersion);
    EXPECT_EQ(string_value(block, L"FileDescription"), "Morvane Launcher");
    EXPECT_EQ(string_value(block, L"ProductName"), "Morvane Launcher");
}

// The launcher copied alone, or with the loader, into a folder of the sandbox and
// started with the sandbox as the user's folders.
class LauncherStart : public SandboxedHomeTest {
protected:
    fs::path install(bool with_loader) {
        const fs::path folder = sandbox() / "installed";
        fs::create_directories(folder);
        fs::copy_file(kLauncher, folder / "morvane-launcher.exe");
        if (with_loader)
            fs::copy_file(kLauncher.parent_path() / "WebView2Loader.dll", folder / "WebView2Loader.dll");
        return folder / "morvane-launcher.exe";
    }
    // Nothing of the launcher's may appear in the user's folders.
    std::vector<std::string> made_in_user_folders() const {
        std::vector<std::string> made;
        for (const fs::path& folder : {local_dir(), roaming_dir(), game_folder()})
            if (fs::exists(folder)) made.push_back(folder.string());
        return made;
    }
};

TEST_F(LauncherStart, WithoutTheLoaderItEndsWithTheFatalMessage) {
    const fs::path launcher = install(false);
    auto run = run_program(utf8_text(launcher.u8string()), {});
    EXPECT_EQ(run.exit_code, 1);
    const std::string expected = "Morvane Launcher failed while running: the WebView2 loader " +
                                 utf8_text((launcher.parent_path() / "WebView2Loader.dll").u8string()) +
                                 " cannot be loaded: ";
    EXPECT_EQ(run.err.substr(0, expected.size()), expected) << run.err;
    EXPECT_EQ(made_in_user_folders(), std::vector<std::string>{});
}

TEST_F(LauncherStart, WithoutARuntimeItEndsWithTheFatalMessage) {
    auto run = run_program(utf8_text(install(true).u8string()), {});
    EXPECT_EQ(run.exit_code, 1);
    // Standard error is a text stream here, ending its line as a Windows console does.
    EXPECT_EQ(run.err,
              "Morvane Launcher failed while running: no WebView2 runtime is installed (the WebView2 loader "
              "answered 0x80070002); install the Microsoft Edge WebView2 Runtime\r\n");
    EXPECT_EQ(made_in_user_folders(), std::vector<std::string>{});
}

// Where the launcher has run before, its log keeps the reason too.
TEST_F(LauncherStart, AnExistingLogGetsTheFatalMessage) {
    fs::create_directories(local_dir());
    auto run = run_program(utf8_text(install(true).u8string()), {});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(read_text(local_dir() / "launcher.log"),
              "Morvane Launcher failed while running: no WebView2 runtime is installed (the WebView2 loader "
              "answered 0x80070002); install the Microsoft Edge WebView2 Runtime\n");
}

// The message box the process shows, once it shows one: a dialog of the process,
// visible, with its text in the control a message box gives it.
struct MessageBoxFound {
    DWORD process;
    HWND box = nullptr;
};

BOOL CALLBACK find_message_box(HWND window, LPARAM data) {
    auto* found = reinterpret_cast<MessageBoxFound*>(data);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    wchar_t name[64] = L"";
    GetClassNameW(window, name, 64);
    if (process != found->process || std::wstring(name) != L"#32770" || !IsWindowVisible(window)) return TRUE;
    found->box = window;
    return FALSE;
}

std::string window_text(HWND window) {
    wchar_t text[1024] = L"";
    GetWindowTextW(window, text, 1024);
    return platform::narrow(text);
}

// Started from the Start menu or Explorer, the launcher has no console and no streams to
// write to: the fatal message shows in a message box, which names what to install, and
// the launcher ends once the player has closed it.
TEST_F(LauncherStart, WithoutAConsoleTheFatalMessageShowsInAMessageBox) {
    const fs::path launcher = install(true);
    // Without a console of its own, the test's child could attach to none either.
    FreeConsole();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;  // and none handed over
    std::wstring line = L"\"" + launcher.wstring() + L"\"";
    PROCESS_INFORMATION started{};
    ASSERT_TRUE(CreateProcessW(launcher.c_str(), line.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS,
                               nullptr, nullptr, &startup, &started));
    CloseHandle(started.hThread);
    MessageBoxFound found{started.dwProcessId};
    for (int waited = 0; found.box == nullptr && waited < 300; ++waited) {
        if (WaitForSingleObject(started.hProcess, 100) == WAIT_OBJECT_0) break;
        EnumWindows(find_message_box, reinterpret_cast<LPARAM>(&found));
    }
    ASSERT_NE(found.box, nullptr) << "no message box showed";
    EXPECT_EQ(window_text(found.box), "Morvane Launcher");
    EXPECT_EQ(window_text(GetDlgItem(found.box, 0xFFFF)),
              "Morvane Launcher failed while running: no WebView2 runtime is installed (the WebView2 loader "
              "answered 0x80070002); install the Microsoft Edge WebView2 Runtime");
    PostMessageW(found.box, WM_COMMAND, IDOK, 0);
    ASSERT_EQ(WaitForSingleObject(started.hProcess, 30000), WAIT_OBJECT_0) << "the launcher kept running";
    DWORD code = 0;
    GetExitCodeProcess(started.hProcess, &code);
    CloseHandle(started.hProcess);
    EXPECT_EQ(code, 1u);
    EXPECT_EQ(made_in_user_folders(), std::vector<std::string>{});
}

}  // namespace
}  // namespace morvane::testing
