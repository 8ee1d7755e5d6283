#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace morvane {

// The numbers of a launcher version text: every maximal run of ASCII digits, in
// order. A run too large for 64 bits is left out; everything else only separates.
std::vector<std::uint64_t> version_numbers(std::string_view version);

// Compares two number lists, the shorter padded with zeros: negative, zero or positive.
int compare_version_numbers(const std::vector<std::uint64_t>& left, const std::vector<std::uint64_t>& right);

// Whether the remote version's numbers are greater than the local version's.
bool is_newer_version(std::string_view remote, std::string_view local);

}  // namespace morvane
