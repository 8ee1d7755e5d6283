/*
 * Builds the name a downloaded installer is saved under from its version and an extension looked
 * up in the download address.
 */
#include "selfupdate/installer_file_name.h"

#include "core/text.h"

namespace morvane {
namespace {

struct ExtensionRule {
    std::string_view marker;
    std::string_view extension;
};

// Tried in order, and the first marker found anywhere in the address wins. The markers must be
// lower case, since the address is lowered before the search.
constexpr ExtensionRule kExtensionRules[] = {
    {".msi", "msi"},
    {".dmg", "dmg"},
    {".appimage", "AppImage"},
    {".deb", "deb"},
};

// The characters Windows refuses in file names, which include both path separators.
bool is_refused_in_file_name(char c) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and count as control
    // characters without this conversion.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
    return std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos;
}

}  // namespace

std::string installer_extension(std::string_view download_url) {
    const std::string lowered = to_ascii_lower(download_url);
    for (const auto& rule : kExtensionRules)
        if (lowered.find(rule.marker) != std::string::npos) return std::string(rule.extension);
    return "exe";
}

std::string installer_file_name(std::string_view version, std::string_view extension) {
    std::string safe_version(version);
    // A version "1.2/3" becomes "1.2_3".
    for (char& c : safe_version)
        if (is_refused_in_file_name(c)) c = '_';
    return "MorvaneLauncher-" + safe_version + "." + std::string(extension);
}

}  // namespace morvane
