// The link allowlist. An accepted address must be one of the two website origins
// exactly, or begin with one of the six origins followed by "/", byte for byte.
// Most inputs test the built-in kind of origins; some bring origins of their own,
// empty ones included.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/links.h"
#include "fuzz_check.h"

namespace {

// The chat invite origin itself begins with the chat service origin and a "/", so an address under
// the invite origin also matches the service rule.
morvane::Settings usual_settings() {
    morvane::Settings settings;
    settings.website_origin = "https://www.morvane.example";
    settings.alt_website_origin = "https://morvane.example";
    settings.forum_origin = "https://forum.morvane.example";
    settings.content_host = "https://content.morvane.example";
    settings.chat_invite_origin = "https://chat.example/invite";
    settings.chat_service_origin = "https://chat.example";
    return settings;
}

// Takes up to 40 bytes for each origin in turn, before the caller takes the rest as the address. A
// short input leaves the later origins empty.
morvane::Settings fuzzed_settings(FuzzedDataProvider& input) {
    morvane::Settings settings;
    for (std::string* origin :
         {&settings.website_origin, &settings.alt_website_origin, &settings.forum_origin,
          &settings.content_host, &settings.chat_invite_origin, &settings.chat_service_origin})
        *origin = input.ConsumeRandomLengthString(40);
    return settings;
}

// States the rule a second time, apart from is_allowed_link, as the expected answer. Empty origins
// are skipped, or an empty one would match every address that starts with "/".
bool matches_a_rule(const morvane::Settings& settings, const std::string& url) {
    for (const std::string* exact : {&settings.website_origin, &settings.alt_website_origin})
        if (!exact->empty() && url == *exact) return true;
    const std::vector<const std::string*> prefixes = {
        &settings.website_origin, &settings.alt_website_origin, &settings.forum_origin,
        &settings.content_host,   &settings.chat_invite_origin, &settings.chat_service_origin};
    return std::any_of(prefixes.begin(), prefixes.end(), [&](const std::string* origin) {
        return !origin->empty() && url.size() > origin->size() &&
               url.compare(0, origin->size(), *origin) == 0 && url[origin->size()] == '/';
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    // One value in eight picks origins from the input. An empty input yields 0, so it tests six
    // empty origins with an empty address, which must be refused.
    const bool own_origins = input.ConsumeIntegralInRange<int>(0, 7) == 0;
    const morvane::Settings settings = own_origins ? fuzzed_settings(input) : usual_settings();
    const std::string url = input.ConsumeRemainingBytesAsString();
    const bool allowed = morvane::is_allowed_link(settings, url);
    // Together the two checks demand the same answer from both sides, so a change to the rule must
    // be made in matches_a_rule too.
    morvane::fuzz::check(!allowed || matches_a_rule(settings, url),
                         "an address is allowed that no rule matches");
    morvane::fuzz::check(allowed || !matches_a_rule(settings, url), "an address matching a rule is refused");
    return 0;
}
