/*
 * Drives the gpg command line to make, check and use the key behind the signed apt repository.
 * Each operation runs inside a temporary gpg home that lasts for one call and is removed, with its
 * agent, when the object leaves scope. Checking and signing share one import step, so a key file
 * that passes the check is loaded the same way when it signs. What gpg prints comes back as
 * strings, and files are written only once all the output an operation needs has been gathered.
 */
#include "apt_signing_key.h"

#include <random>
#include <system_error>
#include <utility>

#include "platform/file_io.h"
#include "tool_run.h"

namespace morvane::publish {
namespace {

namespace fs = std::filesystem;

constexpr const char* kKeyUserId = "Morvane Launcher apt repository <team@morvane.example>";

// A gpg home of its own for one operation, so the publisher's own keyring is never
// read or changed. gpg starts an agent for it, which is stopped when the home goes.
class ThrowAwayGpgHome {
public:
    static Result<ThrowAwayGpgHome> make() {
        std::random_device random;
        // Short, because the agent's socket path inside it has a small limit.
        fs::path home = fs::temp_directory_path() / ("morvane-gpg-" + std::to_string(random()));
        std::error_code error;
        // create_directory returns false without an error when the name is already taken, so both
        // results are tested: a home is never shared with an existing folder.
        if (!fs::create_directory(home, error) || error)
            return make_error("cannot make a gpg home in " + home.string() + ": " + error.message());
        fs::permissions(home, fs::perms::owner_all, error);
        return ThrowAwayGpgHome(home);
    }
    // The source path is emptied explicitly, since a moved-from path has no guaranteed value and
    // its destructor could otherwise delete the home the new object now owns.
    ThrowAwayGpgHome(ThrowAwayGpgHome&& other) noexcept : m_home(std::exchange(other.m_home, {})) {}
    ThrowAwayGpgHome& operator=(ThrowAwayGpgHome&&) = delete;
    // The agent is stopped before its folder is deleted, because it works from there. Failures are
    // ignored, as a destructor has no way to report them.
    ~ThrowAwayGpgHome() {
        if (m_home.empty()) return;
        (void)run_tool({"gpgconf", {"--homedir", m_home.string(), "--kill", "all"}, std::nullopt});
        std::error_code error;
        fs::remove_all(m_home, error);
    }

    Result<std::string> gpg(std::vector<std::string> arguments) const {
        // gpg expects options ahead of the command, so these go in front; --batch keeps it from
        // asking questions.
        arguments.insert(arguments.begin(), {"--batch", "--quiet", "--homedir", m_home.string()});
        return run_tool({"gpg", std::move(arguments), std::nullopt});
    }

private:
    explicit ThrowAwayGpgHome(fs::path home) : m_home(std::move(home)) {}
    fs::path m_home;
};

Status write_new(const fs::path& path, std::string_view bytes, platform::FileAccess access) {
    auto written = platform::write_file_atomically(path, bytes, access);
    if (!written.ok()) return make_error("cannot write " + path.string() + ": " + written.error());
    return {};
}

// A home holding the private key alone; a file that holds no private key is refused.
Result<ThrowAwayGpgHome> import_signing_key(const fs::path& signing_key) {
    if (!fs::is_regular_file(signing_key)) return make_error("no such file");
    auto home = MORVANE_TRY(ThrowAwayGpgHome::make());
    MORVANE_TRY_STATUS(home.gpg({"--import", signing_key.string()}));
    // Importing a public key also succeeds, so that alone proves nothing; in the colon listing a
    // secret primary key shows as a record starting with "sec:".
    const std::string secret = MORVANE_TRY(home.gpg({"--with-colons", "--list-secret-keys"}));
    if (secret.find("sec:") == std::string::npos) return make_error("it holds no private key");
    return home;
}

}  // namespace

Status generate_apt_key(const fs::path& folder) {
    const fs::path private_key = folder / kAptSigningKeyFile;
    const fs::path keyring = folder / kAptArchiveKeyringFile;
    // Both names are tested before anything is created, so a keyring left without its private key
    // also stops the run.
    for (const fs::path& file : {private_key, keyring})
        if (fs::exists(file)) return make_error(file.string() + " already exists and is never replaced");
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return make_error("cannot make " + folder.string() + ": " + error.message());

    auto home = MORVANE_TRY(ThrowAwayGpgHome::make());
    // Without a passphrase: the key signs from a publishing job, and its file is the
    // owner's alone.
    MORVANE_TRY_STATUS(
        home.gpg({"--passphrase", "", "--quick-generate-key", kKeyUserId, "ed25519", "sign", "never"}));
    const std::string public_key = MORVANE_TRY(home.gpg({"--export"}));
    const std::string secret_key = MORVANE_TRY(home.gpg({"--armor", "--export-secret-keys"}));
    if (public_key.empty() || secret_key.empty()) return make_error("gpg made no key");
    MORVANE_TRY_STATUS(write_new(private_key, secret_key, platform::FileAccess::UserOnly));
    return write_new(keyring, public_key, platform::FileAccess::Everyone);
}

Status check_signing_key(const fs::path& signing_key) {
    auto home = import_signing_key(signing_key);
    if (home.ok()) return {};
    return make_error("cannot read the apt signing key " + signing_key.string() + ": " + home.error());
}

Status sign_release(const fs::path& release, const fs::path& signing_key) {
    auto home = MORVANE_TRY(import_signing_key(signing_key));
    const fs::path folder = release.parent_path();
    // Both signatures are made before either file is written, so a gpg failure on the second
    // leaves the old pair in place.
    const std::string clear =
        MORVANE_TRY(home.gpg({"--digest-algo", "SHA512", "--clearsign", "--output", "-", release.string()}));
    const std::string detached = MORVANE_TRY(
        home.gpg({"--digest-algo", "SHA512", "--armor", "--detach-sign", "--output", "-", release.string()}));
    MORVANE_TRY_STATUS(write_new(folder / "InRelease", clear, platform::FileAccess::Everyone));
    return write_new(folder / "Release.gpg", detached, platform::FileAccess::Everyone);
}

}  // namespace morvane::publish
