/*
 * Builds the site's links from the configured origins and decides which addresses may be opened.
 * An address from the page passes is_allowed_link before it reaches the context's opener; a
 * refusal or failure returns as an error text, success as JSON null.
 */
#include "core/links.h"

#include "core/record_fields.h"

namespace morvane {
namespace {

// Written only: the page keeps its own copies of these links and never sends them back.
constexpr RecordLayout kSiteLinksLayout{
    "SiteLinks",
    required_field("website", &SiteLinks::website),
    required_field("store", &SiteLinks::store),
    required_field("vote", &SiteLinks::vote),
    required_field("discord", &SiteLinks::discord),
    required_field("forums", &SiteLinks::forums),
    required_field("updates", &SiteLinks::updates),
};

// An origin left empty would otherwise turn its rule into "starts with /".
bool is_below(std::string_view url, const std::string& origin) {
    return !origin.empty() && url.size() > origin.size() && url.starts_with(origin) &&
           url[origin.size()] == '/';
}

// Without the empty check, an empty address would match an origin that is not set.
bool is_exactly(std::string_view url, const std::string& origin) {
    return !origin.empty() && url == origin;
}

}  // namespace

// The origins must come without a trailing slash, since each path is joined with its own.
SiteLinks site_links(const Settings& settings) {
    return SiteLinks{
        .website = settings.website_origin,
        .store = settings.website_origin + "/store",
        .vote = settings.website_origin + "/vote",
        .discord = settings.chat_invite_origin + "/" + settings.chat_invite_code,
        .forums = settings.forum_origin,
        .updates = settings.website_origin + "/updates",
    };
}

Json to_json(const SiteLinks& links) {
    return write_record(links, kSiteLinksLayout);
}

bool is_allowed_link(const Settings& settings, std::string_view url) {
    return is_exactly(url, settings.website_origin) || is_exactly(url, settings.alt_website_origin) ||
           is_below(url, settings.website_origin) || is_below(url, settings.alt_website_origin) ||
           is_below(url, settings.forum_origin) || is_below(url, settings.content_host) ||
           is_below(url, settings.chat_invite_origin) || is_below(url, settings.chat_service_origin);
}

CommandAnswer open_url_command(const CommandCall& call, const CommandContext& context) {
    auto url = MORVANE_TRY(call.argument<std::string>("url"));
    if (!is_allowed_link(context.settings, url)) return make_error("URL is not allowed");
    // The opener may be null, so it is tested before use, and after the address check so that a
    // refused address gets the same answer either way.
    if (!context.opener) return make_error("Failed to open URL: no handler is available");
    if (auto opened = context.opener->open(url); !opened.ok())
        return make_error("Failed to open URL: " + opened.error());
    return Json(nullptr);
}

CommandAnswer get_site_links_command(const CommandCall&, const CommandContext& context) {
    return to_json(site_links(context.settings));
}

}  // namespace morvane
