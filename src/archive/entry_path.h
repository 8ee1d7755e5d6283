#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvane {

// Turns an archive entry name into folder names below the target folder. Answers
// nothing when the entry must be skipped: a NUL byte, a name that is not UTF-8, an
// absolute name, a drive or root prefix, ".." climbing above the target, or a name
// that Windows reads as another file (a data stream, a device, trailing dots or
// blanks, an 8.3 short name). "." and empty components are
// dropped, and a ".." that only comes back up from a folder it went into is allowed.
// Both "/" and "\" separate components, as they do where archives are made.
std::optional<std::vector<std::string>> safe_entry_path(std::string_view name);

// Whether the raw name marks a folder entry.
bool names_folder(std::string_view name);

}  // namespace morvane
