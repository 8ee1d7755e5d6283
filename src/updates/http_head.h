#pragma once

#include <string_view>

#include "updates/http_client.h"

namespace morvane {

enum class HeadState { Reading, Final };

// Reads the response head line by line as it arrives. One transfer can bring several
// heads (interim 1xx answers, redirects the client follows); each status line starts
// a new one, and only a head that is neither is final.
class HeadParser {
public:
    // Takes one line with or without its line ending; answers Final on the blank
    // line that ends the final head.
    HeadState add_line(std::string_view line);
    const HttpResponseHead& head() const { return m_head; }

private:
    void add_field(std::string_view name, std::string_view value);

    HttpResponseHead m_head;
    bool m_chunked = false;
    bool m_has_location = false;
    std::optional<std::uint64_t> m_stated_length;
};

}  // namespace morvane
