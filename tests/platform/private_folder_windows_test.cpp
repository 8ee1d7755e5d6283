#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/private_folder.h"
#include "platform/process.h"
#include "support/sandbox.h"

namespace morvane::testing {
namespace {

// The folder's owner and access list as SDDL text ("O:S-1-5-...D:P(A;OICI;FA;;;...)").
std::wstring security_of(const std::filesystem::path& path) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return L"(unreadable)";
    wchar_t* text = nullptr;
    ConvertSecurityDescriptorToStringSecurityDescriptorW(
        descriptor, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text, nullptr);
    std::wstring result = text != nullptr ? text : L"(unconvertible)";
    LocalFree(text);
    LocalFree(descriptor);
    return result;
}

// Sets what the SDDL text states (an owner, an access list, or both) as another program could.
bool set_security(const std::filesystem::path& path, const std::wstring& sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                              nullptr))
        return false;
    PSID owner = nullptr;
    PACL list = nullptr;
    BOOL defaulted = FALSE;
    BOOL present = FALSE;
    GetSecurityDescriptorOwner(descriptor, &owner, &defaulted);
    GetSecurityDescriptorDacl(descriptor, &present, &list, &defaulted);
    SECURITY_INFORMATION what =
        (owner ? OWNER_SECURITY_INFORMATION : 0) | (present ? DACL_SECURITY_INFORMATION : 0);
    std::wstring copy = path.wstring();
    const bool set = SetNamedSecurityInfoW(copy.data(), SE_FILE_OBJECT, what, owner, nullptr, list,
                                           nullptr) == ERROR_SUCCESS;
    LocalFree(descriptor);
    return set;
}

std::wstring user_sid() {
    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    unsigned char buffer[256];
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size);
    CloseHandle(token);
    wchar_t* text = nullptr;
    ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text);
    std::wstring result = text;
    LocalFree(text);
    return result;
}

// The SIDs the SDDL text's entries grant to, other than the user's and the system's own
// accounts; "(none)" when it has no access list.
std::vector<std::wstring> others_granted(const std::wstring& sddl) {
    const auto list = sddl.find(L"D:");
    if (list == std::wstring::npos || sddl.find(L"NO_ACCESS_CONTROL", list) != std::wstring::npos)
        return {L"(none)"};
    std::vector<std::wstring> others;
    for (auto open = sddl.find(L'(', list); open != std::wstring::npos; open = sddl.find(L'(', open + 1)) {
        const std::wstring entry = sddl.substr(open + 1, sddl.find(L')', open) - open - 1);
        const std::wstring sid = entry.substr(entry.rfind(L';') + 1);
        if (entry.rfind(L"A;", 0) == 0 && sid != user_sid() && sid != L"SY" && sid != L"BA")
            others.push_back(sid);
    }
    return others;
}

using PrivateFolderWindows = SandboxedTest;

// As on Linux by owner and mode: a folder is the user's alone when the user owns it
// and grants nobody else anything. One that grants others is tightened, or where the
// file system keeps access lists of its own making (Wine's follows the folder's
// mode), refused; the user's update folder then moves to a fresh folder of its own.
TEST_F(PrivateFolderWindows, UsesOnlyAFolderNobodyElseCanReach) {
    auto fresh = sandbox() / "tmp/fresh";
    ASSERT_TRUE(platform::ensure_private_folder(fresh).ok());
    EXPECT_EQ(security_of(fresh).substr(0, 2 + user_sid().size()), L"O:" + user_sid());
    EXPECT_EQ(others_granted(security_of(fresh)), std::vector<std::wstring>{});

    for (const wchar_t* loose :
         {L"D:(A;OICI;FA;;;WD)", L"D:(A;OICI;FR;;;BU)(A;OICI;FA;;;OW)", L"D:NO_ACCESS_CONTROL"}) {
        SCOPED_TRACE(loose);
        // Made as any program makes a folder, then opened up further where that holds.
        const auto shared = sandbox() / "tmp" / "morvane-launcher-update-shared";
        std::filesystem::remove_all(shared);
        std::filesystem::create_directories(shared);
        (void)set_security(shared, loose);
        if (others_granted(security_of(shared)).empty()) continue;  // nothing shared to begin with
        auto ensured = platform::ensure_private_folder(shared);
        if (ensured.ok())
            EXPECT_EQ(others_granted(security_of(shared)), std::vector<std::wstring>{});
        else
            EXPECT_EQ(ensured.error(), shared.string() + " is not a folder of the current user");

        auto chosen = platform::user_private_folder(sandbox() / "tmp", "morvane-launcher-update");
        ASSERT_TRUE(chosen.ok()) << chosen.error();
        EXPECT_EQ(others_granted(security_of(*chosen)), std::vector<std::wstring>{}) << chosen->string();
    }

    auto file = sandbox() / "tmp/file";
    write_text(file, "x");
    EXPECT_FALSE(platform::ensure_private_folder(file).ok());
}

// Another account's folder at the name is never used, whatever it grants.
TEST_F(PrivateFolderWindows, RefusesAFolderOfAnotherOwner) {
    auto foreign = sandbox() / "tmp" / "foreign";
    std::filesystem::create_directories(foreign);
    if (!set_security(foreign, L"O:BU") || security_of(foreign).rfind(L"O:BU", 0) != 0)
        GTEST_SKIP() << "this system keeps a folder's owner to its maker";
    auto refused = platform::ensure_private_folder(foreign);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), foreign.string() + " is not a folder of the current user");
}

// A held file cannot be written, renamed or deleted, only read as msiexec reads a
// package, and stays so in a program that inherited the handle after the holder let go.
TEST_F(PrivateFolderWindows, AHeldFileStaysAsItIsUntilItsLastHolderEnds) {
    const auto file = sandbox() / "installer.msi";
    write_text(file, "checked");
    auto held = platform::hold_file(file);
    ASSERT_TRUE(held.ok()) << held.error();

    auto writable = [&] {
        HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return false;
        CloseHandle(handle);
        return true;
    };
    EXPECT_FALSE(writable());
    EXPECT_FALSE(DeleteFileW(file.c_str()));
    EXPECT_FALSE(MoveFileW(file.c_str(), (sandbox() / "other.msi").c_str()));
    HANDLE reader = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE);
    CloseHandle(reader);

    const auto release = sandbox() / "release";
    platform::ProcessSpawnOptions options;
    options.program = platform::find_program("java").value_or("java-not-found");
    options.arguments = {"--wait-for", release.string()};
    options.held_files = {&*held};
    auto child = platform::spawn_process(options);
    ASSERT_TRUE(child.ok()) << child.error();
    held->reset();
    EXPECT_FALSE(writable());
    write_text(release, "");
    EXPECT_EQ(child->wait().code, 0);
    // The child's handles go with it, which the system finishes a moment after its end.
    bool released = false;
    for (int tries = 0; tries < 100 && !(released = writable()); ++tries) Sleep(50);
    EXPECT_TRUE(released);
    EXPECT_EQ(read_text(file), "checked");
}

}  // namespace
}  // namespace morvane::testing
