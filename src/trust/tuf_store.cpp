#include "trust/tuf_store.h"

#include <cctype>
#include <system_error>

#include "platform/file_io.h"

namespace morvane {

TrustedMetadataStore::TrustedMetadataStore(std::filesystem::path folder, RootKeeping roots)
    : m_folder(std::move(folder)), m_roots(roots) {}

TrustedMetadataStore::TrustedMetadataStore(const Folders& folders)
    : TrustedMetadataStore(folders.local_launcher_dir() / "tuf", RootKeeping::Chain) {}

std::string encode_role_name(std::string_view name) {
    constexpr std::string_view kHex = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) != 0 || c == '-' || c == '.' || c == '_' || c == '~') {
            encoded.push_back(c);
        } else {
            encoded.push_back('%');
            encoded.push_back(kHex[byte >> 4]);
            encoded.push_back(kHex[byte & 0x0F]);
        }
    }
    return encoded;
}

std::filesystem::path TrustedMetadataStore::path_of(TufRole role) const {
    return m_folder / (std::string(tuf_role_name(role)) + ".json");
}

// Kept apart from the chain of roots, where a role named "2.root" would otherwise
// take the place of the second root.
std::filesystem::path TrustedMetadataStore::path_of_delegated(std::string_view name) const {
    const std::filesystem::path folder = m_roots == RootKeeping::Chain ? m_folder / "delegated" : m_folder;
    return folder / (encode_role_name(name) + ".json");
}

std::optional<std::string> TrustedMetadataStore::load(const std::filesystem::path& path,
                                                      std::uint64_t limit) const {
    auto text = platform::read_file_prefix(path, limit + 1);
    if (!text.ok() || text->size() > limit) return std::nullopt;
    return std::move(text).value();
}

Status TrustedMetadataStore::save(const std::filesystem::path& path, std::string_view text) const {
    MORVANE_TRY_STATUS(platform::create_private_folder(path.parent_path()));
    return platform::write_file_atomically(path, text);
}

std::optional<std::string> TrustedMetadataStore::load(TufRole role) const {
    return load(path_of(role), metadata_limit(role));
}

Status TrustedMetadataStore::save(TufRole role, std::string_view text) const {
    return save(path_of(role), text);
}

std::optional<std::string> TrustedMetadataStore::load_root(std::uint64_t version) const {
    if (m_roots == RootKeeping::Newest) return std::nullopt;
    return load(m_folder / (std::to_string(version) + ".root.json"), kRootMetadataLimit);
}

Status TrustedMetadataStore::save_root(std::uint64_t version, std::string_view text) const {
    if (m_roots == RootKeeping::Newest) return save(path_of(TufRole::Root), text);
    return save(m_folder / (std::to_string(version) + ".root.json"), text);
}

std::optional<std::string> TrustedMetadataStore::load_delegated(std::string_view name) const {
    return load(path_of_delegated(name), kTargetsMetadataLimit);
}

Status TrustedMetadataStore::save_delegated(std::string_view name, std::string_view text) const {
    return save(path_of_delegated(name), text);
}

void TrustedMetadataStore::forget(TufRole role) const {
    std::error_code ignored;
    std::filesystem::remove(path_of(role), ignored);
}

}  // namespace morvane
