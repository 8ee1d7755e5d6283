#include "shell/asset_server.h"

#include <array>
#include <utility>

#include "core/text.h"
#include "shell/brotli.h"

namespace morvane::shell {
namespace {

constexpr std::string_view kRootDocument = "index.html";

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percent_decoded(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
            hex_value(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// Files are keyed by their path from the page root, without a leading slash.
std::string asset_key(std::string_view request_path) {
    const std::string decoded = percent_decoded(request_path);
    const size_t start = decoded.find_first_not_of('/');
    return start == std::string::npos ? std::string(kRootDocument) : decoded.substr(start);
}

const EmbeddedAsset* find(AssetTable files, std::string_view key) {
    for (const EmbeddedAsset& asset : files)
        if (asset.path == key) return &asset;
    return nullptr;
}

std::string index_below(const std::string& key) {
    return key.back() == '/' ? key + std::string(kRootDocument) : key + "/" + std::string(kRootDocument);
}

// The file that answers the key and, when the key's own file is missing, the notice.
std::pair<const EmbeddedAsset*, std::optional<std::string>> resolve(AssetTable files,
                                                                    const std::string& key) {
    if (const EmbeddedAsset* asset = find(files, key)) return {asset, std::nullopt};
    std::string notice = "Asset `" + key + "` not found; fallback to " + key + ".html";
    for (const std::string& candidate : {key + ".html", index_below(key), std::string(kRootDocument)})
        if (const EmbeddedAsset* asset = find(files, candidate)) return {asset, notice};
    return {nullptr, notice};
}

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

std::string content_type_for(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 19> kTypes = {{
        {".html", "text/html"},       {".htm", "text/html"},     {".js", "text/javascript"},
        {".mjs", "text/javascript"},  {".css", "text/css"},      {".json", "application/json"},
        {".map", "application/json"}, {".svg", "image/svg+xml"}, {".png", "image/png"},
        {".jpg", "image/jpeg"},       {".jpeg", "image/jpeg"},   {".gif", "image/gif"},
        {".webp", "image/webp"},      {".ico", "image/x-icon"},  {".woff", "font/woff"},
        {".woff2", "font/woff2"},     {".ttf", "font/ttf"},      {".otf", "font/otf"},
        {".txt", "text/plain"},
    }};
    const std::string lower = to_ascii_lower(path);
    for (const auto& [extension, type] : kTypes)
        if (ends_with(lower, extension)) return std::string(type);
    return "application/octet-stream";
}

Result<ServedAsset> serve_asset(AssetTable files, std::string_view request_path, const std::string& policy) {
    const std::string key = asset_key(request_path);
    auto [asset, notice] = resolve(files, key);
    if (asset == nullptr) return make_error("the page has no " + std::string(kRootDocument));
    ServedAsset served;
    served.path = std::string(asset->path);
    served.content_type = content_type_for(served.path);
    served.body = MORVANE_TRY(decompress_asset(*asset));
    if (served.content_type == "text/html") served.content_security_policy = policy;
    served.fallback_notice = std::move(notice);
    return served;
}

}  // namespace morvane::shell
