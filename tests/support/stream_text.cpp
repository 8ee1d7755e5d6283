/*
 * Gathers a stream's bytes block by block, and cuts recorded arguments apart at their NULs.
 */
#include "support/stream_text.h"

#include "platform/process.h"

namespace morvane::testing {

std::string read_all(const platform::UniqueFd& stream) {
    std::string text;
    char buffer[65536];
    for (;;) {
        auto count = platform::read_stream(stream, buffer, sizeof buffer);
        // A failed read ends the text just as the end of the stream does.
        if (!count.ok() || *count == 0) return text;
        text.append(buffer, *count);
    }
}

std::vector<std::string> split_at_nul(std::string_view text) {
    std::vector<std::string> pieces;
    // A closing NUL adds no empty piece, but two in a row do: "a\0\0b\0" gives "a", "" and "b".
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\0', start);
        if (end == std::string_view::npos) end = text.size();
        pieces.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

}  // namespace morvane::testing
