#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/cli_runner.h"

namespace morvane::testing {

// What a Windows program under Wine is handed for a path of this machine: Wine maps the
// root to Z:, and its programs take backslashes.
std::string windows_path(const std::filesystem::path& path);

// The registry form of a certificate in a system store, for regedit: the certificate's
// encoding as the one property of the stored element, under the key named by its SHA-1
// thumbprint, in the current user's store `store` ("Root" for the trusted roots).
std::string certificate_store_entry(const std::filesystem::path& pem_file, const std::string& store);

// A Wine prefix at a folder of the test's choosing, made when the object is (which takes
// half a minute): a Windows machine of the test's own, with one user named after the
// Unix one. Its Wine server and services run until the object goes, so each program a
// test runs in it starts at once and ends alone, without Wine's services holding on to
// the streams the test reads.
class WinePrefix {
public:
    explicit WinePrefix(std::filesystem::path folder);
    ~WinePrefix();
    WinePrefix(const WinePrefix&) = delete;
    WinePrefix& operator=(const WinePrefix&) = delete;

    const std::filesystem::path& folder() const { return m_folder; }
    std::filesystem::path profile() const;
    std::string user_name() const;

    // Runs a Windows program, or one of Wine's own (msiexec, reg, regedit), in the prefix.
    CliRun run(const std::vector<std::string>& words) const;
    // The same with variables ("NAME=value") added to the program's environment, ended
    // after the budget (exit code 124) so that a program that hangs fails the test
    // rather than holding the suite up.
    CliRun run(const std::vector<std::string>& words, const std::vector<std::string>& environment,
               std::chrono::seconds budget) const;
    // Waits until every program in the prefix but Wine's own services has ended, those
    // started by the ones the test ran included (an installer a launcher handed over to).
    void wait_until_idle() const;

    // Adds the authority of a PEM certificate to the user's trusted roots, as an
    // administrator adds a company's own.
    void trust_root(const std::filesystem::path& pem_file) const;

    // The values of a registry key ("HKEY_CURRENT_USER\\Software\\..."), as text by name
    // ("" for the default value), or nothing when the key is missing.
    std::optional<std::map<std::string, std::string>> registry_key(const std::string& key) const;
    // The values of every key below a key, by the subkey's path from it.
    std::map<std::string, std::map<std::string, std::string>> registry_tree(const std::string& key) const;

private:
    std::filesystem::path m_folder;
};

}  // namespace morvane::testing
