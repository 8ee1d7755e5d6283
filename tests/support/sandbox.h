#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace morvane::testing {

// Gives each test its own temporary folder and points HOME and the XDG folders
// inside it, so every file the launcher touches lands there.
class SandboxedTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    const std::filesystem::path& sandbox() const { return m_sandbox; }
    std::filesystem::path home() const { return m_sandbox / "home"; }
    std::filesystem::path roaming_dir() const { return home() / ".config/MorvaneLauncher"; }
    std::filesystem::path local_dir() const { return home() / ".local/share/MorvaneLauncher"; }
    std::filesystem::path game_folder() const { return home() / ".morvanev2"; }

private:
    std::filesystem::path m_sandbox;
    std::string m_saved_home;
    std::string m_saved_tmpdir;
};

std::string read_text(const std::filesystem::path& path);
void write_text(const std::filesystem::path& path, const std::string& text);

}  // namespace morvane::testing
