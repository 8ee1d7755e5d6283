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

// The metadata the launcher trusts, in the local launcher folder: every root newer
// than the built-in one ("tuf/2.root.json", ...) and one file for each other role
// ("tuf/timestamp.json", ...), each replaced whole so that a crash leaves the old one.
// What is read back is checked again before it is used, the roots as a chain from the
// built-in one: a file lost or damaged here costs only a download, never a check.
class TrustedMetadataStore {
public:
    explicit TrustedMetadataStore(const Folders& folders);

    // The stored text, or nothing when the file is absent, unreadable or larger than
    // the role's limit.
    std::optional<std::string> load(TufRole role) const;
    Status save(TufRole role, std::string_view text) const;
    void forget(TufRole role) const;

    std::optional<std::string> load_root(std::uint64_t version) const;
    Status save_root(std::uint64_t version, std::string_view text) const;

private:
    std::filesystem::path path_of(TufRole role) const;
    std::optional<std::string> load(const std::filesystem::path& path, std::uint64_t limit) const;
    Status save(const std::filesystem::path& path, std::string_view text) const;

    std::filesystem::path m_folder;
};

}  // namespace morvane
