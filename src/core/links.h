#pragma once

#include <string>
#include <string_view>

#include "core/command.h"

namespace morvane {

// The site's own links, built from the built-in origins.
struct SiteLinks {
    std::string website;
    std::string store;
    std::string vote;
    std::string discord;  // the community chat invite
    std::string forums;
    std::string updates;
};

SiteLinks site_links(const Settings& settings);
Json to_json(const SiteLinks& links);

// Whether the address may be opened: one of the two website origins exactly, or an
// address below one of the game's origins. Compared byte for byte, nothing trimmed
// or normalised, so look-alike hosts ("origin.evil", "origin@evil") never pass.
bool is_allowed_link(const Settings& settings, std::string_view url);

CommandAnswer open_url_command(const CommandCall& call, const CommandContext& context);
CommandAnswer get_site_links_command(const CommandCall& call, const CommandContext& context);

}  // namespace morvane
