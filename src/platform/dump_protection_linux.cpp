#include <sys/prctl.h>
#include <sys/resource.h>

#include "platform/dump_protection.h"

namespace morvane::platform {

// Both are best effort: neither can fail for an ordinary process, and a launcher that
// could not make them would still have to start.
void refuse_memory_dumps() {
    (void)::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    const rlimit no_core{0, 0};
    (void)::setrlimit(RLIMIT_CORE, &no_core);
}

}  // namespace morvane::platform
