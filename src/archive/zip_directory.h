#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/result.h"
#include "platform/unique_fd.h"

namespace morvane {

// One entry as the archive's central directory states it: the name's raw bytes, both
// sizes and where its local header lies, taken from the ZIP64 extra field where the
// plain fields overflow, and the fields an index of the archive repeats.
struct ZipDirectoryEntry {
    std::string name;
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
    std::uint64_t local_offset = 0;
    std::uint16_t method = 0;
    std::uint16_t flags = 0;
    std::uint32_t crc32 = 0;
    std::uint32_t external_attributes = 0;
    std::uint16_t version_made_by = 0;
};

// Reads the central directory at the end of the archive, as its end record (and ZIP64
// end record) places it. The archive reader gives no entry's compressed size, which
// the bounds need; this reads only the directory. A directory that is not where the
// end record says, or does not hold the entries it counts, fails: its bounds are
// unknown, so the archive cannot be unpacked safely whatever another reader makes of it.
Result<std::vector<ZipDirectoryEntry>> read_zip_directory(const platform::UniqueFd& archive);

}  // namespace morvane
