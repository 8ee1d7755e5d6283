#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "net/http_client.h"
#include "platform/result.h"

namespace morvane {

// Reads, as it arrives, the body of a 206 answer to a request for several spans of one
// file: a multipart/byteranges body whose parts each carry a Content-Range and that
// span's bytes. Failure texts: "the multipart answer is malformed: {what}".
class ByteRangesReader {
public:
    using PartStart = std::function<Status(const ContentRange& range)>;
    using PartBytes = std::function<Status(std::uint64_t offset, std::string_view bytes)>;

    // Nothing when the content type is not multipart/byteranges with a boundary.
    static std::optional<ByteRangesReader> for_content_type(std::string_view content_type,
                                                            std::uint64_t file_length);

    // Each part is announced before its bytes, which come with their offsets in the file.
    Status take(std::string_view body, const PartStart& start, const PartBytes& bytes);
    // Whether the body reached its closing delimiter.
    bool complete() const { return m_state == State::Closed; }

private:
    ByteRangesReader(std::string delimiter, std::uint64_t file_length)
        : m_delimiter(std::move(delimiter)), m_file_length(file_length) {}
    // Reads a delimiter and the part's headers from the text held; answers whether it has
    // enough to go on.
    Result<bool> read_part_head(const PartStart& start);

    enum class State { BetweenParts, InPart, Closed };
    std::string m_delimiter;  // "--" and the boundary
    std::uint64_t m_file_length;
    State m_state = State::BetweenParts;
    std::string m_text;  // what arrived since the last part's bytes
    std::uint64_t m_offset = 0;
    std::uint64_t m_remaining = 0;
};

}  // namespace morvane
