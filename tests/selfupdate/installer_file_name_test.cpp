/*
 * These table-driven tests pin down how a download address and a version, both plain strings,
 * become the extension and the file name of an installer.
 */
#include "selfupdate/installer_file_name.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace morvane {
namespace {

// Letter case in the address doesn't matter, as "Setup.MSI" gives "msi", and an address without an
// extension can still give "exe".
TEST(InstallerFileNameTest, ChoosesTheExtensionByTheFirstMatchInTheAddress) {
    struct Case {
        const char* url;
        const char* extension;
    } cases[] = {
        {"https://dl.example/launcher/Setup.MSI", "msi"},
        {"https://dl.example/launcher/setup.dmg", "dmg"},
        {"https://dl.example/launcher/Morvane.AppImage", "AppImage"},
        {"https://dl.example/launcher/morvane.deb", "deb"},
        {"https://dl.example/download/windows/latest", "exe"},
        {"https://dl.example/launcher/setup.exe", "exe"},
        {"https://dl.example/a.deb/b.msi", "msi"},  // the table's order decides, not the position
    };
    for (const auto& c : cases) EXPECT_EQ(installer_extension(c.url), c.extension) << c.url;
}

// Separators and reserved characters become underscores while dots stay, so "../../evil" turns
// into ".._.._evil", a single name.
TEST(InstallerFileNameTest, KeepsPlainVersionsAndNeverLetsTheNameLeaveItsFolder) {
    struct Case {
        const char* version;
        const char* name;
    } cases[] = {
        {"1.5.0", "MorvaneLauncher-1.5.0.msi"},
        {"1.5.0-beta2", "MorvaneLauncher-1.5.0-beta2.msi"},
        {"../../evil", "MorvaneLauncher-.._.._evil.msi"},
        {"..\\..\\evil", "MorvaneLauncher-.._.._evil.msi"},
        {"..", "MorvaneLauncher-...msi"},
        {"a:b*c?d\"e<f>g|h", "MorvaneLauncher-a_b_c_d_e_f_g_h.msi"},
        {"line\nbreak", "MorvaneLauncher-line_break.msi"},
    };
    for (const auto& c : cases) {
        const std::string name = installer_file_name(c.version, "msi");
        EXPECT_EQ(name, c.name) << c.version;
        // The parent is still "/folder" only if the name holds no separator.
        EXPECT_EQ((std::filesystem::path("/folder") / name).parent_path(), "/folder") << c.version;
    }
}

}  // namespace
}  // namespace morvane
