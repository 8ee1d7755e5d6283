#include <curl/curl.h>

#include <memory>

#include "net/url_encoding.h"
#include "net/web_address.h"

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

// libcurl encodes blanks and non-ASCII bytes only on request and sends "{", "|", a
// lone "%" and the like as they are, which strict servers refuse.
Status encode_part_of(CURLU* url, CURLUPart part) {
    auto text = MORVANE_TRY(url_part(url, part));
    if (text.empty()) return {};
    CURLUcode code = curl_url_set(url, part, encode_url_part(text).c_str(), 0);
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
        MORVANE_TRY_STATUS(encode_part_of(url.get(), part));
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
