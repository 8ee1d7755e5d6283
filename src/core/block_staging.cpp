#include "core/block_staging.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace morvane {

static_assert(BlockStaging::kBlockSize % platform::kDirectWriteBlock == 0);

Status BlockStaging::add(std::string_view bytes, const Write& write) {
    while (!bytes.empty()) {
        const std::size_t piece = std::min(bytes.size(), kBlockSize - m_held);
        std::memcpy(m_block.get() + m_held, bytes.data(), piece);
        m_held += piece;
        bytes.remove_prefix(piece);
        if (m_held == kBlockSize) MORVANE_TRY_STATUS(flush(write));
    }
    return {};
}

Status BlockStaging::add_zeros(std::size_t count, const Write& write) {
    while (count > 0) {
        const std::size_t piece = std::min(count, kBlockSize - m_held);
        std::memset(m_block.get() + m_held, 0, piece);
        m_held += piece;
        count -= piece;
        if (m_held == kBlockSize) MORVANE_TRY_STATUS(flush(write));
    }
    return {};
}

Status BlockStaging::flush(const Write& write) {
    if (m_held == 0) return {};
    const std::size_t held = std::exchange(m_held, 0);
    return write(std::string_view(m_block.get(), held));
}

}  // namespace morvane
