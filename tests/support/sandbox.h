#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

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
    std::filesystem::path roaming_dir() const { return home() / ".config/MorvaneLauncher"; }
    std::filesystem::path local_dir() const { return home() / ".local/share/MorvaneLauncher"; }
    std::filesystem::path game_folder() const { return home() / ".morvanev2"; }
    std::filesystem::path temp_dir() const { return m_sandbox / "tmp"; }
    Folders folders() const;

    // For what finds its folders in the environment rather than in folders(): a
    // launcher process the test starts (it works its folders out from HOME as the
    // launcher does, and so meets the same ones) and the user's password key, which
    // the system keeps under HOME. HOME and TMPDIR point into the sandbox until the
    // test ends.
    void point_home_into_sandbox();

private:
    struct SavedEnvironment {
        std::optional<std::string> home;
        std::optional<std::string> tmpdir;
        std::optional<std::string> xdg_config_home;
        std::optional<std::string> xdg_data_home;
    };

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
void write_text(const std::filesystem::path& path, const std::string& text);

}  // namespace morvane::testing
