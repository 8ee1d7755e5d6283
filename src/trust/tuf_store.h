#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/folders.h"
#include "platform/result.h"
#include "trust/tuf_metadata.h"

namespace morvane {

// How the roots newer than the one a refresh starts from are kept: each under its
// version ("2.root.json", ...), so that the launcher checks them again as a chain from
// its built-in root; or the newest alone as "root.json", which is then the root the
// next refresh starts from (the form other clients of the framework keep).
enum class RootKeeping { Chain, Newest };

// The metadata a client of the website's repository trusts, in one folder: the roots
// as kept, one file for each other top-level role ("timestamp.json", ...), and each
// delegated role under its percent-encoded name, each replaced whole so that a crash
// leaves the old one. What is read back is checked again before it is used: a file
// lost or damaged here costs only a download, never a check.
class TrustedMetadataStore {
public:
    TrustedMetadataStore(std::filesystem::path folder, RootKeeping roots);
    // The launcher's: "tuf" in the local launcher folder, the roots as a chain.
    explicit TrustedMetadataStore(const Folders& folders);

    // The stored text, or nothing when the file is absent, unreadable or larger than
    // the role's limit.
    std::optional<std::string> load(TufRole role) const;
    Status save(TufRole role, std::string_view text) const;
    void forget(TufRole role) const;

    // Root `version` as kept in a chain; nothing when roots are kept newest alone.
    std::optional<std::string> load_root(std::uint64_t version) const;
    Status save_root(std::uint64_t version, std::string_view text) const;

    std::optional<std::string> load_delegated(std::string_view name) const;
    Status save_delegated(std::string_view name, std::string_view text) const;

private:
    std::filesystem::path path_of(TufRole role) const;
    std::filesystem::path path_of_delegated(std::string_view name) const;
    std::optional<std::string> load(const std::filesystem::path& path, std::uint64_t limit) const;
    Status save(const std::filesystem::path& path, std::string_view text) const;

    std::filesystem::path m_folder;
    RootKeeping m_roots;
};

// The name percent-encoded but for letters, digits and "-._~", so that it is one
// segment of an address and one file name whatever it holds ("../x", "a/b", "?").
std::string encode_role_name(std::string_view name);

}  // namespace morvane
