#pragma once

#include <cstddef>
#include <string>

namespace morvane {

// The bytes as lowercase hexadecimal digits, two a byte: how digests are written.
std::string hex_text(const unsigned char* bytes, std::size_t size);

}  // namespace morvane
