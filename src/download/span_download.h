#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_client.h"
#include "platform/result.h"

namespace morvane {

// Bytes of a file on a server: `length` of them from `first` on (counted from 0).
struct ByteSpan {
    std::uint64_t first = 0;
    std::uint64_t length = 0;
};

// Takes the span's bytes as they arrive, each piece with its offset in the whole file.
using SpanConsumer = std::function<Status(std::uint64_t offset, std::string_view bytes)>;

// Whether the server sent the span, or answered with something else that is no failure
// of the request: the whole file (a server that ignores Range answers 200), or a span
// of a file whose length is not the one expected (the file changed under its index).
// For several spans, a server may also answer with one span that does not hold them
// all, or a multipart body it cannot write right (FewerSpans): one to ask for a single
// span per request.
enum class SpanAnswer { Sent, WholeFile, OtherLength, FewerSpans };

// What else bounds the request: as RequestRules has them.
struct SpanRules {
    RedirectCheck redirect_check;
    TransferWatch watch;
    std::chrono::milliseconds stall_timeout{0};
    std::chrono::milliseconds time_limit{0};
    // Told, before any byte, that the answer is the whole file.
    std::function<void()> on_whole_file;
    // Told where each run of bytes starts: the span, each part of a multipart answer,
    // the whole file from 0. Their order is the server's.
    std::function<void(std::uint64_t first)> on_run;
    // Whether a whole-file answer is read (as WholeFile), or refused unread (answered
    // WholeFile all the same), as it should be when only a few spans were wanted.
    bool take_whole_file = true;
};

// Asks for the span of the file at the url with a Range request and hands its bytes to
// the consumer. A server that ignores Range sends the whole file instead: its bytes go to
// the consumer too, from offset 0 (the answer is then WholeFile), unless it states a
// length other than the file's. The consumer sees nothing of any other answer. The
// failures are the download's own texts: "Download failed: {}" when the request cannot
// be sent, "Download failed: HTTP {} from {}" for a status outside 2xx, "Failed to read
// download stream: {}" when the body breaks off or ends short, or the consumer's or
// the watch's failure.
Result<SpanAnswer> download_span(HttpClient& client, const std::string& url, ByteSpan span,
                                 std::uint64_t file_length, const SpanConsumer& consumer,
                                 const SpanRules& rules = {});

// The same for several spans in one request ("Range: bytes=A-B,C-D"): the answer is a
// multipart body of parts (in whatever order and grouping the server chose, each within
// the file), or one span holding them all, or the whole file; any part's bytes go to
// the consumer with their offsets. Spans must not overlap.
Result<SpanAnswer> download_spans(HttpClient& client, const std::string& url, std::vector<ByteSpan> spans,
                                  std::uint64_t file_length, const SpanConsumer& consumer,
                                  const SpanRules& rules = {});

}  // namespace morvane
