#include "trust/tuf_store.h"

#include <system_error>

#include "platform/file_io.h"

namespace morvane {

TrustedMetadataStore::TrustedMetadataStore(const Folders& folders)
    : m_folder(folders.local_launcher_dir() / "tuf") {}

std::filesystem::path TrustedMetadataStore::path_of(TufRole role) const {
    return m_folder / (std::string(tuf_role_name(role)) + ".json");
}

std::optional<std::string> TrustedMetadataStore::load(const std::filesystem::path& path,
                                                      std::uint64_t limit) const {
    auto text = platform::read_file_prefix(path, limit + 1);
    if (!text.ok() || text->size() > limit) return std::nullopt;
    return std::move(text).value();
}

Status TrustedMetadataStore::save(const std::filesystem::path& path, std::string_view text) const {
    MORVANE_TRY_STATUS(platform::create_private_folder(m_folder));
    return platform::write_file_atomically(path, text);
}

std::optional<std::string> TrustedMetadataStore::load(TufRole role) const {
    return load(path_of(role), metadata_limit(role));
}

Status TrustedMetadataStore::save(TufRole role, std::string_view text) const {
    return save(path_of(role), text);
}

std::optional<std::string> TrustedMetadataStore::load_root(std::uint64_t version) const {
    return load(m_folder / (std::to_string(version) + ".root.json"), kRootMetadataLimit);
}

Status TrustedMetadataStore::save_root(std::uint64_t version, std::string_view text) const {
    return save(m_folder / (std::to_string(version) + ".root.json"), text);
}

void TrustedMetadataStore::forget(TufRole role) const {
    std::error_code ignored;
    std::filesystem::remove(path_of(role), ignored);
}

}  // namespace morvane
