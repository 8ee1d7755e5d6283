#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/entry_unpacker.h"
#include "archive/zip_directory.h"
#include "platform/unique_fd.h"

namespace morvane {

// One entry as the archive reader met it, walking the archive in the order of the
// entries' data: its name in UTF-8 (none when the reader could not convert it, which
// skips the entry), its kind, and the size its local header states, if any.
struct SurveyedEntry {
    std::optional<std::string> name;
    IndexEntryKind kind = IndexEntryKind::File;
    std::optional<std::uint64_t> size;
};

// The entries to unpack one by one from the archive's bytes where the archive is
// plain enough that doing so meets exactly what the reader meets walking it: each
// entry's local header agrees with the directory (method, encryption, compressed
// size where it states one), the reader met the same names in the same order, no
// entry is encrypted, every method is one the reader decodes, and every entry's data
// lies within the file. Nothing for any other archive, which is then walked by the
// reader alone. Entries come in the order of their data, each held to the smaller of
// its stated sizes; `file` must outlive them.
std::optional<std::vector<StoredEntry>> plan_direct_entries(const platform::UniqueFd& file,
                                                            std::vector<ZipDirectoryEntry> directory,
                                                            const std::vector<SurveyedEntry>& survey);

}  // namespace morvane
