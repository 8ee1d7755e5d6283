#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "platform/memory_advice.h"

namespace morvane::platform {

void advise_large_buffer(void* data, std::size_t size) {
    // The advice applies to whole pages, so only the pages wholly inside the buffer.
    auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) / page * page;
    auto end = (reinterpret_cast<std::uintptr_t>(data) + size) / page * page;
    if (end <= begin) return;
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace morvane::platform
