// Whether an address may be downloaded as a launcher installer. An accepted address
// names an allowed host exactly, and curl, which fetches it, must reach that host.
#include <curl/curl.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/text.h"
#include "download/payload.h"
#include "fuzz_check.h"

namespace {

const std::vector<std::string> kAllowedHosts = {"downloads.morvane.example", "CDN.Morvane.Example"};

bool is_allowed_host(std::string_view host) {
    const std::string lower = morvane::to_ascii_lower(host);
    return std::any_of(kAllowedHosts.begin(), kAllowedHosts.end(),
                       [&](const std::string& allowed) { return morvane::to_ascii_lower(allowed) == lower; });
}

// The text between the scheme and the first "/", as the rule reads it.
std::string_view rule_host(std::string_view address) {
    for (std::string_view scheme : {std::string_view("https://"), std::string_view("http://")}) {
        if (!address.starts_with(scheme)) continue;
        address.remove_prefix(scheme.size());
        return address.substr(0, address.find('/'));
    }
    morvane::fuzz::fail("an accepted address has neither http nor https");
}

struct UrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// curl gets the address as a C string, so it sees only what comes before a NUL byte.
void check_curl_host(const std::string& address) {
    std::unique_ptr<CURLU, UrlFree> url(curl_url());
    if (curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK) return;
    char* host = nullptr;
    if (curl_url_get(url.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK)
        morvane::fuzz::fail("curl finds no host");
    const bool allowed = is_allowed_host(host);
    curl_free(host);
    morvane::fuzz::check(allowed, "curl would fetch an accepted address from another host");
    char* user = nullptr;
    const bool has_user = curl_url_get(url.get(), CURLUPART_USER, &user, 0) == CURLUE_OK;
    curl_free(user);
    morvane::fuzz::check(!has_user, "an accepted address carries a user name");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    const std::string url(morvane::fuzz::as_text(data, size));
    if (!morvane::is_launcher_installer_url(url, kAllowedHosts)) return 0;
    const std::string address(morvane::trim(url));
    morvane::fuzz::check(is_allowed_host(rule_host(morvane::to_ascii_lower(address))),
                         "an accepted address names a host that is not allowed");
    check_curl_host(address);
    return 0;
}
