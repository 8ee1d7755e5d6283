#include "platform/memory_advice.h"

namespace morvane::platform {

// Windows gives large pages only to programs holding the lock-pages privilege, which a
// player's account does not; the hint has nothing to ask for.
void advise_large_buffer(void*, std::size_t) {}

}  // namespace morvane::platform
