#pragma once

#include <filesystem>
#include <string_view>

#include "core/json.h"
#include "platform/result.h"

namespace morvane {

// Reads the one JSON document a stored file holds. The file must be UTF-8 without a
// byte-order mark, and nothing but white space may surround the document.
Result<Json> read_stored_document(const std::filesystem::path& path);

enum class PreviousContent { Usable, Unusable };

// Replaces the file whole, atomically, so a crash or a full disk leaves the old
// content. A file that exists but could not be used is first set aside as
// "<name>.unreadable" (or "<name>.unreadable.2", ...) so it can be recovered by hand.
Status replace_stored_file(const std::filesystem::path& path, std::string_view text,
                           PreviousContent previous);

}  // namespace morvane
