#include "download/payload.h"

#include <algorithm>

#include "archive/zip_signature.h"
#include "core/text.h"

namespace morvane {
namespace {

constexpr std::size_t kPreviewBytes = 120;

constexpr std::string_view kExecutableSignatures[] = {
    std::string_view("MZ", 2),  // Windows executable
    std::string_view("\x7F"
                     "ELF",
                     4),                      // ELF executable, AppImage
    std::string_view("\xCA\xFE\xBA\xBE", 4),  // Mach-O universal binary
    std::string_view("\xCE\xFA\xED\xFE", 4),  // Mach-O 32-bit
    std::string_view("\xCF\xFA\xED\xFE", 4),  // Mach-O 64-bit
    // Windows Installer packages are compound files. The launcher starts ".msi"
    // installers with msiexec, so refusing their signature here would make every
    // real package undownloadable.
    std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8),
};

// Addresses of the game client, which must never be run as a launcher installer.
constexpr std::string_view kClientMarkers[] = {
    ".jar", "client_standalone", "client_companion", "/download/standalone/", "/download/companion/",
};

constexpr std::string_view kInstallerMarkers[] = {
    ".msi", ".exe", ".dmg", ".deb", ".appimage", "/download/windows/", "/download/macos/", "/download/linux/",
};

Status check_zip_archive(std::string_view first_bytes, std::uint64_t size, const std::string& url) {
    if (passes_zip_signature(first_bytes)) return {};
    return make_error(
        "Download from " + url + " is not a valid client JAR (got " + std::to_string(size) +
        " bytes). Server may have returned an error page: " + body_preview(first_bytes, "(binary)"));
}

Status check_launcher_installer(std::string_view first_bytes, std::uint64_t size, const std::string& url) {
    if (size < kPayloadTestBytes)
        return make_error("Launcher download from " + url + " looks incomplete (" + std::to_string(size) +
                          " bytes): " + body_preview(first_bytes, "(empty)"));
    if (has_installer_signature(first_bytes)) return {};
    return make_error("Download from " + url + " is not a valid launcher installer (got " +
                      std::to_string(size) + " bytes): " + body_preview(first_bytes, "(binary)"));
}

bool contains_any(std::string_view text, const auto& needles) {
    return std::any_of(std::begin(needles), std::end(needles),
                       [&](std::string_view needle) { return text.find(needle) != std::string_view::npos; });
}

// The host part, between the scheme and the next "/"; empty when there is no "/".
std::string_view host_after_scheme(std::string_view address) {
    for (std::string_view scheme : {std::string_view("https://"), std::string_view("http://")}) {
        if (address.rfind(scheme, 0) != 0) continue;
        std::string_view rest = address.substr(scheme.size());
        auto slash = rest.find('/');
        return slash == std::string_view::npos ? std::string_view() : rest.substr(0, slash);
    }
    return {};
}

}  // namespace

bool has_installer_signature(std::string_view bytes) {
    if (passes_zip_signature(bytes)) return true;
    return std::any_of(
        std::begin(kExecutableSignatures), std::end(kExecutableSignatures),
        [&](std::string_view signature) { return bytes.substr(0, signature.size()) == signature; });
}

bool is_on_allowed_download_host(std::string_view url, const std::vector<std::string>& allowed_hosts) {
    std::string address = to_ascii_lower(trim(url));
    std::string_view host = host_after_scheme(address);
    if (host.empty()) return false;
    return std::any_of(allowed_hosts.begin(), allowed_hosts.end(),
                       [&](const std::string& allowed_host) { return to_ascii_lower(allowed_host) == host; });
}

bool is_launcher_installer_url(std::string_view url, const std::vector<std::string>& allowed_hosts) {
    if (!is_on_allowed_download_host(url, allowed_hosts)) return false;
    std::string address = to_ascii_lower(trim(url));
    if (contains_any(address, kClientMarkers)) return false;
    return contains_any(address, kInstallerMarkers);
}

Status check_payload(std::string_view first_bytes, std::uint64_t size, const std::string& url,
                     PayloadKind kind) {
    return kind == PayloadKind::ZipArchive ? check_zip_archive(first_bytes, size, url)
                                           : check_launcher_installer(first_bytes, size, url);
}

std::string body_preview(std::string_view body, std::string_view fallback) {
    std::string text = lossy_utf8(body.substr(0, kPreviewBytes));
    if (text.empty()) return std::string(fallback);
    auto line_end = text.find('\n');
    if (line_end == std::string::npos) return text;
    text.resize(line_end);
    if (!text.empty() && text.back() == '\r') text.pop_back();
    return text;
}

}  // namespace morvane
