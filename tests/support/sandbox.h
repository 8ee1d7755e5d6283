#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/folders.h"

namespace morvane::testing {

// Gives each test its own temporary folder with the launcher's folders laid out in it
// as under a HOME, and folders() naming them for the commands a test runs in process.
// The process's environment is left alone: what runs in process finds its folders in
// what the test hands it.
class SandboxedTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    const std::filesystem::path& sandbox() const { return m_sandbox; }
    std::filesystem::path home() const { return m_sandbox / "home"; }
    // Where the launcher's folders lie for what runs with HOME in the sandbox. On
    // Windows the user's profile cannot be moved: the game folder is the profile's own,
    // emptied before and after each test.
    std::filesystem::path roaming_dir() const;
    std::filesystem::path local_dir() const;
    std::filesystem::path game_folder() const;
    std::filesystem::path temp_dir() const { return m_sandbox / "tmp"; }
    Folders folders() const;

    // For what finds its folders in the environment rather than in folders(): a
    // launcher process the test starts (it works its folders out from HOME as the
    // launcher does, and so meets the same ones) and the user's password key, which
    // the system keeps under HOME. HOME and TMPDIR point into the sandbox until the
    // test ends; on Windows the user's roaming and local application data folders are
    // redirected into it (as folder redirection does) and TMP and TEMP point there.
    void point_home_into_sandbox();

private:
    // The variables (or, on Windows, registry values) put back when the test ends.
    using SavedEnvironment = std::vector<std::pair<std::string, std::optional<std::string>>>;

    std::filesystem::path m_sandbox;
    std::optional<SavedEnvironment> m_saved;
};

// A sandbox whose HOME is pointed into it from the start.
class SandboxedHomeTest : public SandboxedTest {
protected:
    void SetUp() override {
        SandboxedTest::SetUp();
        point_home_into_sandbox();
    }
};

std::string read_text(const std::filesystem::path& path);
// Makes `link` a symbolic link to `target` (a file or a folder, as the target is) and
// answers true; answers false where the system cannot make one: Windows without the
// privilege, and Wine, whose links do not show in the folder.
bool make_symbolic_link(const std::filesystem::path& target, const std::filesystem::path& link);
// Between UTF-8 text and paths, also on Windows, where a path made from a std::string
// reads it in the ANSI code page.
std::filesystem::path utf8_path(std::string_view text);
std::string utf8_text(const std::u8string& text);
void write_text(const std::filesystem::path& path, const std::string& text);

}  // namespace morvane::testing
