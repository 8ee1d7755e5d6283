#include "crypto/file_digest.h"

#include <algorithm>

#include "crypto/sha256.h"

namespace morvane {

std::optional<std::string> sha256_of_file_range(const platform::UniqueFd& file, std::uint64_t offset,
                                                std::uint64_t size) {
    constexpr std::uint64_t kBlock = std::uint64_t{1} << 20;
    Sha256 digest;
    std::string block;
    while (size > 0) {
        block.resize(static_cast<std::size_t>(std::min(size, kBlock)));
        if (!file.read_at(offset, block.data(), block.size())) return std::nullopt;
        digest.update(block);
        offset += block.size();
        size -= block.size();
    }
    return digest.finish_hex();
}

}  // namespace morvane
