/*
 * Lays out a fresh temporary folder for each test as a user's home, and can switch the process's
 * own environment over to it. SetUp() makes the folder; point_home_into_sandbox() saves the
 * current values in m_saved and overwrites them; TearDown() writes them back and deletes the
 * folder. Windows and the other systems share this flow but differ in where the folders lie and in
 * saved() and restore(), which on Windows reach two registry values besides the environment.
 */
#include "support/sandbox.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#ifdef _WIN32
#include "platform/known_folders.h"
#include "platform/wide_text.h"
#endif

namespace morvane::testing {
namespace {

#ifdef _WIN32
constexpr const wchar_t* kShellFolders =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
// The values of the user's shell folders that name the application data folders.
constexpr const char* kRoamingValue = "AppData";
constexpr const char* kLocalValue = "Local AppData";

// Variables are read and set in wide characters: their narrow forms are in the ANSI
// code page, which cannot hold the sandbox's name.
std::optional<std::string> saved(const std::string& name) {
    if (name != kRoamingValue && name != kLocalValue) {
        const wchar_t* value = _wgetenv(platform::widen(name).c_str());
        return value ? std::optional<std::string>(platform::narrow(value)) : std::nullopt;
    }
    wchar_t buffer[1024];
    DWORD size = sizeof buffer;
    // RRF_NOEXPAND returns a value such as %USERPROFILE%\AppData\Roaming with its variable still
    // in it, so restore() can put back the text that stood there and not one expansion of it.
    if (RegGetValueW(HKEY_CURRENT_USER, kShellFolders, platform::widen(name).c_str(),
                     RRF_RT_REG_EXPAND_SZ | RRF_RT_REG_SZ | RRF_NOEXPAND, nullptr, buffer,
                     &size) != ERROR_SUCCESS)
        return std::nullopt;
    return platform::narrow(buffer);
}

void restore(const std::string& name, const std::optional<std::string>& value) {
    if (name != kRoamingValue && name != kLocalValue) {
        // On Windows an empty value removes the variable, which is how one that was unset before
        // the test becomes unset again.
        _wputenv_s(platform::widen(name).c_str(), value ? platform::widen(*value).c_str() : L"");
        return;
    }
    if (!value) {
        RegDeleteKeyValueW(HKEY_CURRENT_USER, kShellFolders, platform::widen(name).c_str());
        return;
    }
    std::wstring text = platform::widen(*value);
    // The size is in bytes and includes the ending zero: four characters give (4 + 1) * 2 = 10.
    RegSetKeyValueW(HKEY_CURRENT_USER, kShellFolders, platform::widen(name).c_str(), REG_EXPAND_SZ,
                    text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

const std::vector<std::string> kRedirected = {kRoamingValue, kLocalValue, "TMP", "TEMP"};
#else
// An unset variable reads as nullopt and an empty one as an empty string, so restore() can tell
// which of the two to bring back.
std::optional<std::string> saved(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

void restore(const std::string& name, const std::optional<std::string>& value) {
    if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name.c_str());
}

const std::vector<std::string> kRedirected = {"HOME", "TMPDIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME"};
#endif

// On Windows the name holds letters outside any one ANSI code page, so that every test
// there meets a user whose profile is named so; a path that goes through the narrow
// form on its way shows up as a missing file.
std::filesystem::path fresh_folder() {
#ifdef _WIN32
    const std::string prefix = "morvane-t\u00ebst-\u674e-";
#else
    const std::string prefix = "morvane-test-";
#endif
    std::random_device random;
    for (;;) {
        auto folder = std::filesystem::temp_directory_path() / utf8_path(prefix + std::to_string(random()));
        // create_directory answers false when the name is already taken, so a clash draws another
        // number and two tests never share a folder. Other failures throw.
        if (std::filesystem::create_directory(folder)) return folder;
    }
}

}  // namespace

void SandboxedTest::SetUp() {
    m_sandbox = fresh_folder();
    std::filesystem::create_directories(home());
    std::filesystem::create_directories(temp_dir());
#ifdef _WIN32
    std::error_code ignored;
    std::filesystem::remove_all(game_folder(), ignored);
#endif
}

void SandboxedTest::TearDown() {
    // m_saved is filled only if point_home_into_sandbox() ran. The values go back before the
    // folder is deleted, so they don't name a place that is gone.
    if (m_saved) {
        for (const auto& [name, value] : *m_saved) restore(name, value);
        m_saved.reset();
    }
    std::error_code ignored;
    // A test may have taken rights away from the sandbox folder; without them the owner could not
    // delete what lies in it.
    std::filesystem::permissions(m_sandbox, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(m_sandbox, ignored);
#ifdef _WIN32
    std::filesystem::remove_all(game_folder(), ignored);
#endif
}

Folders SandboxedTest::folders() const {
    return Folders({
        .roaming_launcher = roaming_dir(),
        .local_launcher = local_dir(),
        .game = game_folder(),
        .temporary = temp_dir(),
    });
}

#ifdef _WIN32
std::filesystem::path SandboxedTest::roaming_dir() const {
    return home() / "AppData" / "Roaming" / "MorvaneLauncher";
}

std::filesystem::path SandboxedTest::local_dir() const {
    return home() / "AppData" / "Local" / "MorvaneLauncher";
}

// The sandbox's home stands in only when the platform names no profile folder.
std::filesystem::path SandboxedTest::game_folder() const {
    return platform::profile_dir().value_or(home()) / ".morvanev2";
}

// The known folders answer only for folders that exist.
void SandboxedTest::point_home_into_sandbox() {
    // Saved on the first call only: a second call would otherwise record the sandbox's own paths
    // as the values to put back.
    if (!m_saved) {
        m_saved.emplace();
        for (const auto& name : kRedirected) m_saved->emplace_back(name, saved(name));
    }
    std::filesystem::create_directories(roaming_dir().parent_path());
    std::filesystem::create_directories(local_dir().parent_path());
    // The registry value names the folder that holds every program's data, one level above
    // roaming_dir(), hence the parent path.
    restore(kRoamingValue, roaming_dir().parent_path().string());
    restore(kLocalValue, local_dir().parent_path().string());
    restore("TMP", temp_dir().string());
    restore("TEMP", temp_dir().string());
}
#else
std::filesystem::path SandboxedTest::roaming_dir() const {
    return home() / ".config/MorvaneLauncher";
}

std::filesystem::path SandboxedTest::local_dir() const {
    return home() / ".local/share/MorvaneLauncher";
}

std::filesystem::path SandboxedTest::game_folder() const {
    return home() / ".morvanev2";
}

void SandboxedTest::point_home_into_sandbox() {
    if (!m_saved) {
        m_saved.emplace();
        for (const auto& name : kRedirected) m_saved->emplace_back(name, saved(name));
    }
    restore("HOME", home().string());
    restore("TMPDIR", temp_dir().string());
    // With these unset, programs that follow the XDG rules fall back to .config and .local/share
    // under HOME, which is where roaming_dir() and local_dir() lie.
    restore("XDG_CONFIG_HOME", std::nullopt);
    restore("XDG_DATA_HOME", std::nullopt);
}
#endif

// Binary mode keeps line endings as they are on disk, so a test compares exact bytes. A file that
// cannot be opened reads as empty text.
std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

bool make_symbolic_link(const std::filesystem::path& target, const std::filesystem::path& link) {
#ifdef _WIN32
    DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    if (std::filesystem::is_directory(target)) flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
    if (!CreateSymbolicLinkW(link.c_str(), target.c_str(), flags)) return false;
    // GetFileAttributesW describes the link itself and not its target, so the reparse bit shows
    // whether a link really stands there.
    DWORD attributes = GetFileAttributesW(link.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
#else
    // Here a failure throws filesystem_error; false is an answer of the Windows branch alone.
    if (std::filesystem::is_directory(target))
        std::filesystem::create_directory_symlink(target, link);
    else
        std::filesystem::create_symlink(target, link);
    return true;
#endif
}

std::filesystem::path utf8_path(std::string_view text) {
    // A path made from char8_t text is read as UTF-8 on every system, so the bytes are carried
    // over one by one into that type.
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string utf8_text(const std::u8string& text) {
    return std::string(text.begin(), text.end());
}

void write_text(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

}  // namespace morvane::testing
