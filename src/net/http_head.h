#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "net/http_client.h"

namespace morvane {

// A Content-Range value, "bytes 100-199/1000" or "bytes 100-199/*"; anything else (the
// "bytes */1000" of a refused range, another unit, a span that ends before it starts)
// reads as no span.
std::optional<ContentRange> parse_content_range(std::string_view text);

// Redirect: a whole head that sends the client on to its Location, which it follows.
enum class HeadState { Reading, Redirect, Final };

// Reads the response head line by line as it arrives. One transfer can bring several
// heads (interim 1xx answers, redirects the client follows); each status line starts
// a new one, and only a head that is neither is final.
class HeadParser {
public:
    // Takes one line with or without its line ending; answers Final on the blank
    // line that ends the final head.
    HeadState add_line(std::string_view line);
    const HttpResponseHead& head() const { return m_head; }
    // The Location of the head just read, as sent; empty when it had none.
    const std::string& location() const { return m_location; }

private:
    void add_field(std::string_view name, std::string_view value);

    HttpResponseHead m_head;
    bool m_chunked = false;
    std::string m_location;
    std::optional<std::uint64_t> m_stated_length;
};

}  // namespace morvane
