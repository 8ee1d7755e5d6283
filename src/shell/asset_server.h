#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "shell/embedded_asset.h"

namespace morvane::shell {

// What the page's origin answers for one request.
struct ServedAsset {
    std::string path;  // the built-in file that answers, from the page root
    std::string content_type;
    std::string body;
    std::optional<std::string> content_security_policy;  // HTML documents only
    // The standard-error line, written when the requested file itself is missing.
    std::optional<std::string> fallback_notice;
};

// Answers a request path ("/assets/app.js", percent-encoded as in a URL) with the
// file of that path, else that path plus ".html", else "index.html" below it, else
// the root "index.html". Fails only when even the root document is missing or a
// file is damaged.
Result<ServedAsset> serve_asset(AssetTable files, std::string_view request_path, const std::string& policy);

// The MIME type the webview needs to accept the file (module scripts are checked strictly).
std::string content_type_for(std::string_view path);

}  // namespace morvane::shell
