#include "net/http_head.h"

#include <charconv>

#include "core/text.h"
#include "net/http_status.h"

namespace morvane {
namespace {

std::string_view strip_line_end(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    return line;
}

// The white space C's isspace knows, which is what HTTP libraries strip around a value:
// a Location that reads as empty here must read as empty wherever it is judged.
constexpr std::string_view kWhiteSpace = " \t\v\f\r\n";

std::string_view trim_white_space(std::string_view text) {
    auto first = text.find_first_not_of(kWhiteSpace);
    if (first == std::string_view::npos) return {};
    auto last = text.find_last_not_of(kWhiteSpace);
    return text.substr(first, last - first + 1);
}

// "HTTP/1.1 404 Not Found" or "HTTP/2 200": the number after the version, however many
// blanks stand between them.
long parse_status(std::string_view line) {
    auto blank = line.find_first_of(kWhiteSpace);
    if (blank == std::string_view::npos) return 0;
    std::string_view rest = trim_white_space(line.substr(blank));
    long status = 0;
    std::from_chars(rest.data(), rest.data() + rest.size(), status);
    return status;
}

std::optional<std::uint64_t> parse_length(std::string_view text) {
    std::uint64_t length = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return length;
}

}  // namespace

std::optional<ContentRange> parse_content_range(std::string_view text) {
    constexpr std::string_view kUnit = "bytes ";
    if (to_ascii_lower(text.substr(0, kUnit.size())) != kUnit) return std::nullopt;
    text = trim_white_space(text.substr(kUnit.size()));
    auto dash = text.find('-');
    auto slash = text.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash)
        return std::nullopt;
    auto first = parse_length(text.substr(0, dash));
    auto last = parse_length(text.substr(dash + 1, slash - dash - 1));
    if (!first || !last || *last < *first) return std::nullopt;
    ContentRange range{*first, *last, std::nullopt};
    std::string_view complete = text.substr(slash + 1);
    if (complete == "*") return range;
    range.complete_length = parse_length(complete);
    if (!range.complete_length || *range.complete_length <= *last) return std::nullopt;
    return range;
}

HeadState HeadParser::add_line(std::string_view line) {
    line = strip_line_end(line);
    if (line.rfind("HTTP/", 0) == 0) {
        *this = HeadParser();
        m_head.status = parse_status(line);
        m_head.reason_phrase = std::string(standard_reason_phrase(m_head.status));
        return HeadState::Reading;
    }
    if (!line.empty()) {
        auto colon = line.find(':');
        if (colon != std::string_view::npos)
            add_field(line.substr(0, colon), trim_white_space(line.substr(colon + 1)));
        return HeadState::Reading;
    }
    if (m_head.status >= 100 && m_head.status < 200) return HeadState::Reading;
    // The client follows every 3xx answer that names a Location.
    if (m_head.status >= 300 && m_head.status < 400 && !m_location.empty()) return HeadState::Redirect;
    // A chunked body's length is only known at its end, whatever Content-Length says.
    m_head.content_length = m_chunked ? std::nullopt : m_stated_length;
    return HeadState::Final;
}

void HeadParser::add_field(std::string_view name, std::string_view value) {
    std::string key = to_ascii_lower(name);
    if (key == "content-length")
        m_stated_length = parse_length(value);
    else if (key == "transfer-encoding")
        m_chunked = to_ascii_lower(value).find("chunked") != std::string::npos;
    else if (key == "content-type")
        m_head.content_type = std::string(value);
    else if (key == "location" && m_location.empty())
        m_location = std::string(value);
    else if (key == "etag")
        m_head.etag = std::string(value);
    else if (key == "last-modified")
        m_head.last_modified = std::string(value);
    else if (key == "content-range")
        m_head.content_range = parse_content_range(value);
}

}  // namespace morvane
