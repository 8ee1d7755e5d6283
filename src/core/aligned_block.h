#pragma once

#include <cstddef>
#include <memory>
#include <new>

#include "platform/file_io.h"

namespace morvane {

// Memory that starts at a multiple of platform::kDirectWriteBlock, for bytes on their way
// to a kept file: written from there in whole blocks, they take the fastest way to the disk.
struct AlignedFree {
    void operator()(char* block) const {
        ::operator delete[](block, std::align_val_t{platform::kDirectWriteBlock});
    }
};
using AlignedBlock = std::unique_ptr<char[], AlignedFree>;

// Throws std::bad_alloc when the memory cannot be had.
inline AlignedBlock make_aligned_block(std::size_t size) {
    return AlignedBlock(
        static_cast<char*>(::operator new[](size, std::align_val_t{platform::kDirectWriteBlock})));
}

}  // namespace morvane
