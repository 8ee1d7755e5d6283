#pragma once

#include <string>
#include <string_view>

namespace morvane {

// Decodes a response body as text with the charset its Content-Type declares,
// UTF-8 when it declares none or one that is not known here. Undecodable bytes
// become U+FFFD and a leading byte order mark is dropped. The Latin-1 labels
// decode as windows-1252, as browsers do.
std::string decode_body_text(std::string_view body, std::string_view content_type);

}  // namespace morvane
