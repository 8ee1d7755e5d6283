#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/system_names.h"

namespace morvane {

// The most a download may bring when neither the response nor the launcher knows its
// size beforehand; a size that is known is held to the disk's free space instead.
struct DownloadCeilings {
    std::uint64_t client = std::uint64_t{2} << 30;
    std::uint64_t cache = std::uint64_t{2} << 30;
    std::uint64_t installer = std::uint64_t{2} << 30;
};

// The launcher's built-in settings. Production values come from builtin_settings();
// tests and the developer harness hand handlers other values.
struct Settings {
    std::string website_origin;  // scheme and host, no trailing slash
    std::string alt_website_origin;
    std::string forum_origin;
    std::string content_host;  // an origin, like the others
    std::string chat_invite_origin;
    std::string chat_invite_code;
    std::string chat_service_origin;
    std::vector<std::string> download_hosts;  // host names, lower case
    // Whose entry of the launcher documents this launcher reads, and so how it is
    // updated: "windows" through a downloaded installer, "linux" through the package
    // system. The system the build runs on.
    std::string launcher_platform{platform::system_name()};
    // The name of the launcher's package in the package system.
    std::string launcher_package;
    // The folder of the package's programs that refresh its apt source and upgrade it,
    // each run as root through pkexec ("refresh-source", "upgrade").
    std::string package_helpers;
    // The root metadata the website's documents are checked against (JSON text). With
    // one, every document must be a target of the metadata signed under it; empty:
    // documents are used unsigned.
    std::string tuf_root;
    DownloadCeilings download_ceilings;

    // Test-only trust stores; empty in every production build, where the system's
    // certificate store is used.
    std::string tls_ca_file;
    std::string signature_trust_store;
};

Settings builtin_settings();

}  // namespace morvane
