#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace morvane {

// Objects keep their members in document order, and a key given twice stays twice,
// so that records can refuse duplicate fields and answers keep their field order.
using Json = nlohmann::ordered_json;

// Reads exactly one JSON value; white space may surround it, nothing else may follow.
Result<Json> parse_json(std::string_view text);

// The members whose key is `key`: the last one wins where a plain map is expected.
const Json* find_last_member(const Json& object, std::string_view key);

// Writes the value pretty-printed with two-space indentation, invalid UTF-8 replaced.
std::string dump_pretty(const Json& value);
// Writes the value on one line.
std::string dump_compact(const Json& value);

// How a value is named in "invalid type" details: integer `5`, string "a", map, ...
std::string describe_unexpected(const Json& value);

// "invalid type: {}, expected {}"
Error invalid_type(const Json& value, std::string_view expected);

}  // namespace morvane
