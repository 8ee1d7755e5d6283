#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace morvane::fuzz {

// Stops the run the way a sanitizer would, so libFuzzer keeps the input as a crash.
[[noreturn]] inline void fail(std::string_view what) {
    std::fprintf(stderr, "fuzz oracle failed: %.*s\n", static_cast<int>(what.size()), what.data());
    std::abort();
}

inline void check(bool holds, std::string_view what) {
    if (!holds) fail(what);
}

inline std::string_view as_text(const unsigned char* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace morvane::fuzz
