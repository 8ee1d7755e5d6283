#include "selfupdate/launcher_version.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace morvane {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

std::optional<std::uint64_t> parse_run(std::string_view digits) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    for (char c : digits) {
        std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (value > (kMax - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

std::vector<std::uint64_t> version_numbers(std::string_view version) {
    std::vector<std::uint64_t> numbers;
    size_t position = 0;
    while (position < version.size()) {
        if (!is_digit(version[position])) {
            ++position;
            continue;
        }
        size_t end = position;
        while (end < version.size() && is_digit(version[end])) ++end;
        if (auto number = parse_run(version.substr(position, end - position))) numbers.push_back(*number);
        position = end;
    }
    return numbers;
}

int compare_version_numbers(const std::vector<std::uint64_t>& left, const std::vector<std::uint64_t>& right) {
    const size_t length = std::max(left.size(), right.size());
    for (size_t index = 0; index < length; ++index) {
        std::uint64_t a = index < left.size() ? left[index] : 0;
        std::uint64_t b = index < right.size() ? right[index] : 0;
        if (a != b) return a < b ? -1 : 1;
    }
    return 0;
}

bool is_newer_version(std::string_view remote, std::string_view local) {
    return compare_version_numbers(version_numbers(remote), version_numbers(local)) > 0;
}

}  // namespace morvane
