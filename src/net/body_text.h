#pragma once

#include <string>
#include <string_view>

namespace morvane {

// Decodes a response body as text with the charset its Content-Type declares,
// UTF-8 when it declares none or one the system cannot convert. A leading UTF-8 or
// UTF-16 byte order mark overrides the header and is dropped. Undecodable bytes
// become U+FFFD. The Latin-1 labels decode as windows-1252, as browsers do.
std::string decode_body_text(std::string_view body, std::string_view content_type);

}  // namespace morvane
