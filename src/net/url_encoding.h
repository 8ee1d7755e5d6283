#pragma once

#include <string>
#include <string_view>

namespace morvane {

// Percent-encodes everything a URL's path, query or fragment may not hold as it is
// (blanks, non-ASCII bytes, "{", "|", a lone "%" and the like) and keeps the escapes
// already there.
std::string encode_url_part(std::string_view part);

// Writes every escape of the address in capitals, the normal form.
std::string capital_escapes(std::string address);

}  // namespace morvane
