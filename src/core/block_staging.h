#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "core/aligned_block.h"
#include "platform/result.h"

namespace morvane {

// Gathers bytes that come in pieces of any size and place (an archive reader's) into
// whole blocks of aligned memory, so that the file they are written to is written the
// fastest way (see platform::kDirectWriteBlock). Serves one file at a time: flush hands
// on what is left before the next file begins. The memory is kept for the next file.
class BlockStaging {
public:
    using Write = std::function<Status(std::string_view bytes)>;

    static constexpr std::size_t kBlockSize = std::size_t{1} << 20;

    BlockStaging() : m_block(make_aligned_block(kBlockSize)) {}

    Status add(std::string_view bytes, const Write& write);
    // `count` zero bytes, as if added.
    Status add_zeros(std::size_t count, const Write& write);
    Status flush(const Write& write);
    // Forgets what is held, for a file that is given up.
    void discard() { m_held = 0; }

private:
    AlignedBlock m_block;
    std::size_t m_held = 0;
};

}  // namespace morvane
