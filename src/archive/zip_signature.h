#pragma once

#include <string_view>

namespace morvane {

// True when the bytes begin with "PK" followed by 03/05 and 04/06: a local file header
// or an empty archive's end record, which is how every ZIP (and so every JAR) starts.
bool passes_zip_signature(std::string_view bytes);

}  // namespace morvane
