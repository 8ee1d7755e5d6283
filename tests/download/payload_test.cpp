#include "download/payload.h"

#include <gtest/gtest.h>

#include "archive/zip_signature.h"

namespace morvane {
namespace {

const std::vector<std::string> kHosts = {"morvane.example",     "www.morvane.example",
                                         "alt.morvane.example", "www.alt.morvane.example",
                                         "cdn.morvane.example", "dl.morvane.example"};

TEST(InstallerUrl, AcceptsOnlyLauncherInstallersOnAllowedHosts) {
    struct Case {
        std::string url;
        bool accepted;
    } cases[] = {
        {"https://cdn.morvane.example/launcher/Morvane-Setup-1.5.0.exe", true},
        {"  HTTPS://CDN.MORVANE.EXAMPLE/LAUNCHER/MORVANE-SETUP.EXE\n", true},
        {"http://morvane.example/launcher/setup.msi", true},
        {"https://dl.morvane.example/download/windows/latest", true},
        {"https://www.alt.morvane.example/files/Morvane.AppImage", true},
        {"https://cdn.morvane.example/launcher/client_standalone.exe", false},
        {"https://cdn.morvane.example/LAUNCHER/CLIENT_STANDALONE.JAR", false},
        {"https://cdn.morvane.example/download/companion/setup.exe", false},
        {"https://cdn.morvane.example/launcher/game.jar.exe", false},
        {"https://cdn.morvane.example/launcher/readme.txt", false},
        {"https://evil.example/cdn.morvane.example/setup.exe", false},
        {"https://cdn.morvane.example.evil.example/setup.exe", false},
        {"https://cdn.morvane.example:8443/setup.exe", false},
        {"https://user@cdn.morvane.example/setup.exe", false},
        {"https://cdn.morvane.example", false},
        {"https://cdn.morvane.example?x=.exe", false},
        {"ftp://cdn.morvane.example/setup.exe", false},
        {"cdn.morvane.example/setup.exe", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_launcher_installer_url(c.url, kHosts), c.accepted) << c.url;
}

TEST(PayloadSignatures, ZipAndInstallerSignatures) {
    struct Case {
        std::string bytes;
        bool zip;
        bool installer;
    } cases[] = {
        {std::string("PK\x03\x04", 4), true, true},
        {std::string("PK\x05\x06", 4), true, true},
        {std::string("PK\x03\x06", 4), true, true},
        {std::string("PK\x05\x04", 4), true, true},
        {std::string("PK\x04\x03", 4), false, false},
        {std::string("PK\x03", 3), false, false},
        {"MZ", false, true},
        {std::string("\x7F"
                     "ELF",
                     4),
         false, true},
        {std::string("\xCA\xFE\xBA\xBE", 4), false, true},
        {std::string("\xCE\xFA\xED\xFE", 4), false, true},
        {std::string("\xCF\xFA\xED\xFE", 4), false, true},
        {std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8), false, true},
        {std::string("\xD0\xCF\x11\xE0", 4), false, false},
        {"M", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(passes_zip_signature(c.bytes), c.zip) << testing::PrintToString(c.bytes);
        EXPECT_EQ(has_installer_signature(c.bytes), c.installer) << testing::PrintToString(c.bytes);
    }
}

TEST(BodyPreview, FirstLineOfTheFirst120BytesDecodedLossily) {
    struct Case {
        std::string body;
        std::string preview;
    } cases[] = {
        {"<!DOCTYPE html>\r\n<html>", "<!DOCTYPE html>"},
        {"one line only", "one line only"},
        {std::string(200, 'a'), std::string(120, 'a')},
        {std::string(119, 'a') + "\xC3\xA9", std::string(119, 'a') + "\xEF\xBF\xBD"},
        {"\nafter", ""},
        {"\r\nafter", ""},
        {"bad \xFF byte\n", "bad \xEF\xBF\xBD byte"},
        {"", "(fallback)"},
    };
    for (const Case& c : cases) EXPECT_EQ(body_preview(c.body, "(fallback)"), c.preview) << c.body;
}

}  // namespace
}  // namespace morvane
