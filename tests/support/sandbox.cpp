#include "support/sandbox.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace morvane::testing {
namespace {

std::optional<std::string> saved(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

void restore(const char* name, const std::optional<std::string>& value) {
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

}  // namespace

void SandboxedTest::SetUp() {
    std::string pattern = (std::filesystem::temp_directory_path() / "morvane-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_sandbox = pattern;
    std::filesystem::create_directories(home());
    std::filesystem::create_directories(temp_dir());
}

void SandboxedTest::TearDown() {
    if (m_saved) {
        restore("HOME", m_saved->home);
        restore("TMPDIR", m_saved->tmpdir);
        restore("XDG_CONFIG_HOME", m_saved->xdg_config_home);
        restore("XDG_DATA_HOME", m_saved->xdg_data_home);
        m_saved.reset();
    }
    std::error_code ignored;
    std::filesystem::permissions(m_sandbox, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(m_sandbox, ignored);
}

Folders SandboxedTest::folders() const {
    return Folders({
        .roaming_launcher = roaming_dir(),
        .local_launcher = local_dir(),
        .game = game_folder(),
        .temporary = temp_dir(),
    });
}

void SandboxedTest::point_home_into_sandbox() {
    if (!m_saved)
        m_saved = SavedEnvironment{saved("HOME"), saved("TMPDIR"), saved("XDG_CONFIG_HOME"),
                                   saved("XDG_DATA_HOME")};
    ::setenv("HOME", home().c_str(), 1);
    ::setenv("TMPDIR", temp_dir().c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_DATA_HOME");
}

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void write_text(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

}  // namespace morvane::testing
