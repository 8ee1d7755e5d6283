#include "net/byte_ranges.h"

#include <algorithm>

#include "core/text.h"
#include "net/http_head.h"

namespace morvane {
namespace {

// What may stand between two parts' bytes: a delimiter line and a few headers.
constexpr std::size_t kLongestPartHead = std::size_t{16} << 10;
constexpr std::string_view kLineEnd = "\r\n";

Error malformed(const std::string& what) {
    return make_error("the multipart answer is malformed: " + what);
}

// The boundary parameter of a content type, unquoted.
std::optional<std::string> boundary_of(std::string_view content_type) {
    const std::string lower = to_ascii_lower(content_type);
    if (!lower.starts_with("multipart/byteranges")) return std::nullopt;
    const auto at = lower.find("boundary=");
    if (at == std::string::npos) return std::nullopt;
    std::string_view value = content_type.substr(at + 9);
    value = value.substr(0, value.find(';'));
    while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    if (value.empty() || value.size() > 70) return std::nullopt;
    return std::string(value);
}

}  // namespace

std::optional<ByteRangesReader> ByteRangesReader::for_content_type(std::string_view content_type,
                                                                   std::uint64_t file_length) {
    auto boundary = boundary_of(content_type);
    if (!boundary) return std::nullopt;
    return ByteRangesReader("--" + *boundary, file_length);
}

Result<bool> ByteRangesReader::read_part_head(const PartStart& start) {
    const auto delimiter = m_text.find(m_delimiter);
    if (delimiter == std::string::npos) {
        if (m_text.size() > kLongestPartHead) return malformed("no delimiter where a part should start");
        return false;
    }
    const std::size_t after = delimiter + m_delimiter.size();
    if (m_text.size() < after + 2) return false;
    if (m_text.compare(after, 2, "--") == 0) {
        m_state = State::Closed;
        m_text.clear();
        return true;
    }
    const auto head_end = m_text.find("\r\n\r\n", after);
    if (head_end == std::string::npos) {
        if (m_text.size() > kLongestPartHead) return malformed("a part's headers do not end");
        return false;
    }
    std::optional<ContentRange> range;
    std::string_view headers = std::string_view(m_text).substr(after, head_end - after);
    while (!headers.empty()) {
        const auto end = headers.find(kLineEnd);
        const std::string_view line = headers.substr(0, end);
        headers = end == std::string_view::npos ? std::string_view() : headers.substr(end + kLineEnd.size());
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        if (to_ascii_lower(trim(line.substr(0, colon))) == "content-range")
            range = parse_content_range(trim(line.substr(colon + 1)));
    }
    if (!range || range->complete_length != m_file_length)
        return malformed("a part without the Content-Range of a span of the file");
    MORVANE_TRY_STATUS(start(*range));
    m_state = State::InPart;
    m_offset = range->first;
    m_remaining = range->last - range->first + 1;
    m_text.erase(0, head_end + 4);
    return true;
}

Status ByteRangesReader::take(std::string_view body, const PartStart& start, const PartBytes& bytes) {
    // A part's bytes pass straight through; what lies between parts is gathered until a
    // part's head is whole, and what followed that head is read on as the body.
    std::string after_head;
    while (!body.empty()) {
        if (m_state == State::Closed) return {};  // the epilogue means nothing
        if (m_state == State::InPart) {
            const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(m_remaining, body.size()));
            MORVANE_TRY_STATUS(bytes(m_offset, body.substr(0, piece)));
            m_offset += piece;
            m_remaining -= piece;
            body.remove_prefix(piece);
            if (m_remaining == 0) m_state = State::BetweenParts;
            continue;
        }
        m_text.append(body);
        body = {};
        if (!MORVANE_TRY(read_part_head(start)) || m_state == State::Closed) return {};
        after_head = std::move(m_text);
        m_text.clear();
        body = after_head;
    }
    return {};
}

}  // namespace morvane
