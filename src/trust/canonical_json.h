#pragma once

#include <string>

#include "core/json.h"
#include "platform/result.h"

namespace morvane {

// The one byte form of a value that signatures over metadata are made over: members
// sorted by their names' bytes, no white space, integers only, and strings written
// with only the quotation mark and the backslash escaped (every other character,
// control characters included, as its UTF-8 bytes). A value with a fraction or a name
// given twice in one object has no such form; the failure says which.
Result<std::string> canonical_json(const Json& value);

}  // namespace morvane
