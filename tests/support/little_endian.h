#pragma once

#include <cstdint>
#include <string>

namespace morvane::testing {

// Appends a 16- or 32-bit number lowest byte first, as the ZIP format stores them.
inline void put16(std::string& out, std::uint32_t value) {
    out.push_back(static_cast<char>(value & 0xff));
    out.push_back(static_cast<char>((value >> 8) & 0xff));
}

inline void put32(std::string& out, std::uint32_t value) {
    put16(out, value & 0xffff);
    put16(out, value >> 16);
}

}  // namespace morvane::testing
