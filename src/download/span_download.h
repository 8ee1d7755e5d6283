#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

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
enum class SpanAnswer { Sent, WholeFile, OtherLength };

// Asks for the span of the file at the url with a Range request and hands its bytes to
// the consumer, which sees nothing of an answer that is not the span. The failures are
// the download's own texts: "Download failed: {}" when the request cannot be sent,
// "Download failed: HTTP {} from {}" for a status outside 2xx, "Failed to read download
// stream: {}" when the body breaks off or ends short, or the consumer's failure.
Result<SpanAnswer> download_span(HttpClient& client, const std::string& url, ByteSpan span,
                                 std::uint64_t file_length, const SpanConsumer& consumer,
                                 const RedirectCheck& redirect_check = {});

}  // namespace morvane
