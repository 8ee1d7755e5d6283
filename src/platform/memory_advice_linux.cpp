#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "platform/memory_advice.h"

namespace morvane::platform {

void advise_large_buffer(void* data, std::size_t size) {
    // The advice applies to whole pages, so only the pages wholly inside the buffer,
    // reached from the buffer's own pointer rather than from a number made into one.
    auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    std::uintptr_t lead = (page - reinterpret_cast<std::uintptr_t>(data) % page) % page;
    if (size <= lead) return;
    std::size_t whole = (size - lead) / page * page;
    if (whole == 0) return;
    madvise(static_cast<char*>(data) + lead, whole, MADV_HUGEPAGE);
}

}  // namespace morvane::platform
