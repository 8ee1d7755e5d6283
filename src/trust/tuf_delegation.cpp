#include <string>
#include <vector>

#include "crypto/sha256.h"
#include "trust/tuf_metadata.h"

namespace morvane {
namespace {

std::vector<std::string_view> segments_of(std::string_view path) {
    std::vector<std::string_view> segments;
    for (std::size_t start = 0;;) {
        const std::size_t end = path.find('/', start);
        segments.push_back(path.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) return segments;
        start = end + 1;
    }
}

// Whether the pattern's single-character item at `at` ("?", "[...]" or a character
// standing for itself) takes the character; `width` is the item's length.
bool item_matches(std::string_view pattern, std::size_t at, char c, std::size_t& width) {
    width = 1;
    if (pattern[at] == '?') return true;
    const std::size_t close = pattern[at] == '[' ? pattern.find(']', at + 2) : std::string_view::npos;
    if (close == std::string_view::npos) return pattern[at] == c;
    width = close - at + 1;
    std::string_view set = pattern.substr(at + 1, close - at - 1);
    const bool negated = set.front() == '!';
    if (negated) set.remove_prefix(1);
    bool found = false;
    for (std::size_t i = 0; i < set.size(); ++i) {
        if (i + 2 < set.size() && set[i + 1] == '-') {
            found = found || (c >= set[i] && c <= set[i + 2]);
            i += 2;
        } else {
            found = found || c == set[i];
        }
    }
    return found != negated;
}

// Shell matching within one segment: "*" any run of characters, "?" one character,
// "[...]" one of a set; everything else stands for itself, case and all. A mismatch
// goes back only to the last "*", so no pattern costs more than its length times the
// name's.
bool matches_segment(std::string_view pattern, std::string_view name) {
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t star = std::string_view::npos;
    std::size_t star_n = 0;
    std::size_t width = 1;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            star_n = n;
        } else if (p < pattern.size() && item_matches(pattern, p, name[n], width)) {
            p += width;
            ++n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++star_n;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

// A pattern matches a path of as many segments, each segment its own: "*" never
// crosses a "/", so "*.md" delegates "README.md" and not "docs/README.md".
bool matches_path(std::string_view pattern, std::string_view path) {
    const auto pattern_segments = segments_of(pattern);
    const auto path_segments = segments_of(path);
    if (pattern_segments.size() != path_segments.size()) return false;
    for (std::size_t i = 0; i < path_segments.size(); ++i)
        if (!matches_segment(pattern_segments[i], path_segments[i])) return false;
    return true;
}

}  // namespace

bool DelegatedRole::delegates(std::string_view target_path) const {
    for (const std::string& pattern : paths)
        if (matches_path(pattern, target_path)) return true;
    if (path_hash_prefixes.empty()) return false;
    const std::string digest = sha256_hex(target_path);
    for (const std::string& prefix : path_hash_prefixes)
        if (digest.starts_with(prefix)) return true;
    return false;
}

}  // namespace morvane
