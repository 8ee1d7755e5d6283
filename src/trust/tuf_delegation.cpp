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

// Shell matching within one segment: "*" any run of characters, "?" one character,
// "[...]" one of a set; everything else stands for itself, case and all.
bool matches_segment(std::string_view pattern, std::string_view name) {
    if (pattern.empty()) return name.empty();
    switch (pattern.front()) {
        case '*':
            for (std::size_t skip = 0; skip <= name.size(); ++skip)
                if (matches_segment(pattern.substr(1), name.substr(skip))) return true;
            return false;
        case '?':
            return !name.empty() && matches_segment(pattern.substr(1), name.substr(1));
        case '[': {
            const std::size_t close = pattern.find(']', 2);
            if (close == std::string_view::npos) break;
            if (name.empty()) return false;
            std::string_view set = pattern.substr(1, close - 1);
            const bool negated = set.front() == '!';
            if (negated) set.remove_prefix(1);
            bool found = false;
            for (std::size_t i = 0; i < set.size(); ++i) {
                if (i + 2 < set.size() && set[i + 1] == '-') {
                    found = found || (name.front() >= set[i] && name.front() <= set[i + 2]);
                    i += 2;
                } else {
                    found = found || name.front() == set[i];
                }
            }
            return found != negated && matches_segment(pattern.substr(close + 1), name.substr(1));
        }
        default:
            break;
    }
    return !name.empty() && name.front() == pattern.front() &&
           matches_segment(pattern.substr(1), name.substr(1));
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
