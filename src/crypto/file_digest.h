#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/unique_fd.h"

namespace morvane {

// The SHA-256 digest (as sha256_hex writes it) of `size` bytes of the open file from
// `offset` on, read a block at a time; nothing when the file has fewer there or cannot
// be read. Several threads may hash one file at once.
std::optional<std::string> sha256_of_file_range(const platform::UniqueFd& file, std::uint64_t offset,
                                                std::uint64_t size);

}  // namespace morvane
