#include "updates/web_address.h"

#include <curl/curl.h>

#include <memory>

namespace morvane {
namespace {

struct CurlUrlCleanup {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlCleanup>;

struct CurlFree {
    void operator()(char* text) const { curl_free(text); }
};
using CurlText = std::unique_ptr<char, CurlFree>;

Error url_rejected(CURLUcode code) {
    return make_error(std::string("URL rejected: ") + curl_url_strerror(code));
}

Result<std::string> url_part(CURLU* url, CURLUPart part) {
    char* raw = nullptr;
    CURLUcode code = curl_url_get(url, part, &raw, 0);
    CurlText text(raw);
    if (code == CURLUE_NO_QUERY || code == CURLUE_NO_FRAGMENT) return std::string();
    if (code != CURLUE_OK) return url_rejected(code);
    return std::string(text.get());
}

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char upper_hex(char c) {
    return c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Characters a path, query or fragment may hold as they are: the unreserved ones,
// the sub-delimiters, ":", "@", "/" and "?".
bool is_allowed_in_part(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("-._~!$&'()*+,;=:@/?").find(static_cast<char>(c)) != std::string_view::npos;
}

// libcurl encodes blanks and non-ASCII bytes only on request and sends "{", "|", a
// lone "%" and the like as they are, which strict servers refuse. This encodes
// everything a URL may not hold and keeps the escapes already there.
std::string encode_part(std::string_view part) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(part.size());
    for (size_t i = 0; i < part.size(); ++i) {
        const auto c = static_cast<unsigned char>(part[i]);
        const bool escape =
            c == '%' && i + 2 < part.size() && is_hex_digit(part[i + 1]) && is_hex_digit(part[i + 2]);
        if (escape || (c != '%' && is_allowed_in_part(c))) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

// Escapes in capitals, the normal form; libcurl writes those of parts set on their
// own in small letters.
std::string capital_escapes(std::string address) {
    for (size_t at = address.find('%'); at != std::string::npos; at = address.find('%', at + 1)) {
        if (at + 2 >= address.size() || !is_hex_digit(address[at + 1]) || !is_hex_digit(address[at + 2]))
            continue;
        address[at + 1] = upper_hex(address[at + 1]);
        address[at + 2] = upper_hex(address[at + 2]);
    }
    return address;
}

Status encode_url_part(CURLU* url, CURLUPart part) {
    auto text = MORVANE_TRY(url_part(url, part));
    if (text.empty()) return {};
    CURLUcode code = curl_url_set(url, part, encode_part(text).c_str(), 0);
    if (code != CURLUE_OK) return url_rejected(code);
    return {};
}

}  // namespace

Result<std::string> normalise_url(std::string_view address) {
    CurlUrl url(curl_url());
    if (!url) return make_error("URL rejected: libcurl could not create a URL handle");
    const std::string text(address);
    CURLUcode code = curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_ALLOW_SPACE);
    if (code != CURLUE_OK) return url_rejected(code);
    for (CURLUPart part : {CURLUPART_PATH, CURLUPART_QUERY, CURLUPART_FRAGMENT})
        MORVANE_TRY_STATUS(encode_url_part(url.get(), part));
    return capital_escapes(MORVANE_TRY(url_part(url.get(), CURLUPART_URL)));
}

std::optional<std::string> resolve_redirect(const char* current, std::string_view location) {
    CurlUrl url(curl_url());
    if (!url || current == nullptr) return std::nullopt;
    if (curl_url_set(url.get(), CURLUPART_URL, current, 0) != CURLUE_OK) return std::nullopt;
    // The flags libcurl itself reads a Location with when it follows one.
    const std::string target(location);
    if (curl_url_set(url.get(), CURLUPART_URL, target.c_str(), CURLU_URLENCODE | CURLU_ALLOW_SPACE) !=
        CURLUE_OK)
        return std::nullopt;
    auto resolved = url_part(url.get(), CURLUPART_URL);
    if (!resolved.ok()) return std::nullopt;
    return std::move(resolved).value();
}

}  // namespace morvane
