#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace morvane {

enum class PayloadKind { ZipArchive, LauncherInstaller };

// How many of a body's first bytes the payload test reads: the installer test's
// shortest body, more than the preview and the signatures need.
inline constexpr std::size_t kPayloadTestBytes = 1024;

// Whether a finished body of `size` bytes that began with `first_bytes` (its first
// kPayloadTestBytes, or all of it when shorter) is of the kind the caller expects,
// with the text the command shows when it is not.
Status check_payload(std::string_view first_bytes, std::uint64_t size, const std::string& url,
                     PayloadKind kind);

// True when the body begins with one of the installer signatures.
bool has_installer_signature(std::string_view bytes);

// Whether the address may be downloaded as a launcher installer.
bool is_launcher_installer_url(std::string_view url, const std::vector<std::string>& allowed_hosts);

// The host part of the installer test: an http or https address whose host, up to
// the first "/", is one of the allowed download hosts.
bool is_on_allowed_download_host(std::string_view url, const std::vector<std::string>& allowed_hosts);

// The text shown for a refused body: its first line within the first 120 bytes,
// decoded lossily; `fallback` ("(binary)", "(empty)") stands in for an empty body.
std::string body_preview(std::string_view body, std::string_view fallback);

}  // namespace morvane
