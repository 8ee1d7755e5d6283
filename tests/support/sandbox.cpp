#include "support/sandbox.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace morvane::testing {
namespace {

std::string getenv_or_empty(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

void restore(const char* name, const std::string& value) {
    if (value.empty())
        ::unsetenv(name);
    else
        ::setenv(name, value.c_str(), 1);
}

}  // namespace

void SandboxedTest::SetUp() {
    std::string pattern = (std::filesystem::temp_directory_path() / "morvane-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_sandbox = pattern;
    std::filesystem::create_directories(home());
    std::filesystem::create_directories(m_sandbox / "tmp");
    m_saved_home = getenv_or_empty("HOME");
    m_saved_tmpdir = getenv_or_empty("TMPDIR");
    ::setenv("HOME", home().c_str(), 1);
    ::setenv("TMPDIR", (m_sandbox / "tmp").c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_DATA_HOME");
}

void SandboxedTest::TearDown() {
    restore("HOME", m_saved_home);
    restore("TMPDIR", m_saved_tmpdir);
    std::error_code ignored;
    std::filesystem::permissions(m_sandbox, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(m_sandbox, ignored);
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
