#pragma once

#include <string>

#include "archive/archive_index.h"

namespace morvane {

// A local header for the entry alone, rebuilt from what its index or directory states:
// the name, method, flags, CRC and both sizes (in a ZIP64 extra field where they
// overflow), the sizes always before the data, so that the archive reader decodes its
// stored bytes with every check it applies to a whole archive. The name must fit the
// header's 16-bit length.
std::string zip_local_header(const IndexEntry& entry);

}  // namespace morvane
