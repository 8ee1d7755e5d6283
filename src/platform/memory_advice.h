#pragma once

#include <cstddef>

namespace morvane::platform {

// Asks the system to back a large buffer with large pages, so that filling it costs
// a fraction of the page faults. Only a hint: where it is not supported, nothing happens.
void advise_large_buffer(void* data, std::size_t size);

}  // namespace morvane::platform
