#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "archive/archive_index.h"
#include "platform/result.h"

namespace morvane {

// The local header that starts the entry in a rebuilt archive: the index's name, method,
// flags, CRC and both sizes (in a ZIP64 extra field where they overflow), the sizes
// always before the data. The name must fit the header's 16-bit length.
std::string zip_local_header(const IndexEntry& entry);

// Writes a ZIP archive of some entries of an indexed archive, each from its stored
// bytes as they arrive, with headers rebuilt from the index: the same names, methods,
// flags, CRCs and sizes, so that unpacking it applies every rule the whole archive
// would meet. Entries whose sizes come after their data in the original are written
// with them up front. Folder entries carry no data; entries that are neither files nor
// folders are never written.
class EntryArchiveWriter {
public:
    using Output = std::function<Status(std::string_view)>;
    explicit EntryArchiveWriter(Output output) : m_output(std::move(output)) {}

    // Starts the entry; exactly its compressed_size bytes must follow through data().
    Status begin(const IndexEntry& entry);
    Status data(std::string_view bytes);
    // Writes the central directory and its end records.
    Status finish();

private:
    Status emit(std::string_view bytes);

    Output m_output;
    std::uint64_t m_written = 0;
    std::uint64_t m_count = 0;
    std::string m_directory;
};

}  // namespace morvane
