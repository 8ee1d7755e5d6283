#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/settings.h"
#include "platform/result.h"

namespace morvane {

// The span of the whole file that a 206 answer carries ("Content-Range: bytes 100-199/1000"):
// `first` and `last` count from 0 and include both ends; the whole file's length is absent
// when the server wrote "*" for it.
struct ContentRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::optional<std::uint64_t> complete_length;
};

// What arrived before the body: the status line and the headers the launcher reads.
struct HttpResponseHead {
    long status = 0;
    std::string reason_phrase;  // the standard phrase for the status, "<unknown status code>" if none
    std::optional<std::uint64_t> content_length;  // only when the response states it exactly
    std::string content_type;                     // as sent, empty when absent
    // The validators a later request hands back in If-Range to ask for the rest of this
    // very file: as sent (an ETag keeps its quotes and any W/), empty when absent.
    std::string etag;
    std::string last_modified;
    // Only on a well-formed satisfied range ("bytes FIRST-LAST/LENGTH" or ".../*").
    std::optional<ContentRange> content_range;
};

// Why a request failed: before the response head arrived (connection, TLS, time-out,
// too many redirects, a redirect refused) or while reading the body. `message` is the
// client's own text.
enum class HttpFailurePhase { Send, ReadBody };
struct HttpFailure {
    HttpFailurePhase phase;
    std::string message;
};

struct HttpResponse {
    HttpResponseHead head;
    std::string body;
};

// Receives a response as it arrives. A callback that answers a failure stops the
// transfer; the request then fails in the ReadBody phase with that failure's text.
class BodySink {
public:
    virtual ~BodySink() = default;
    // Called once, when the final response head has arrived (after redirects).
    virtual Status on_head(const HttpResponseHead& head) = 0;
    // Called for each piece of the body, in order.
    virtual Status on_chunk(std::string_view bytes) = 0;
};

// The most one response may bring into memory. A website that sends more, or
// announces more, is refused at once rather than held until the time-out.
inline constexpr std::uint64_t kDocumentBodyLimit = std::uint64_t{8} << 20;  // configuration, manifests, news
inline constexpr std::uint64_t kDownloadBodyLimit = std::uint64_t{2}
                                                    << 30;  // the client, the cache, installers

// Judges where a redirect leads, as the absolute address the client would request
// next; a failure refuses the redirect with its text.
using RedirectCheck = std::function<Status(const std::string& target)>;

// One header sent with a request, as {"Range", "bytes=100-"} or {"If-Range", etag}. A
// name that is not an HTTP token, or a value with a line break or a NUL in it, fails the
// request before anything is sent ("Refused to send the request header {name}").
struct RequestHeader {
    std::string name;
    std::string value;
};

// "bytes=FIRST-": the Range value that asks for the file from byte `first` (counted from
// 0) to its end.
std::string byte_range_from(std::uint64_t first);

// Asked while a request runs, whether bytes arrive or not (at least once a second with
// libcurl; between reads with WinHTTP); a failure stops the request with its text.
using TransferWatch = std::function<Status()>;

// What one request accepts. Whatever the rules, a redirect never leads from https to http.
struct RequestRules {
    std::uint64_t body_limit = kDocumentBodyLimit;
    RedirectCheck redirect_check;  // empty: any http or https address
    // Sent with the request and again with every redirect it follows.
    std::vector<RequestHeader> headers;
    // A request that brings nothing for this long (no connection, no head, no byte of
    // the body) fails with "Transfer stalled: no data received for {N} milliseconds",
    // long before the whole-request time-out. Zero: only the time-out bounds it.
    std::chrono::milliseconds stall_timeout{0};
    TransferWatch watch;  // empty: nothing is asked
};

// The failure text of a request that brought nothing for `stall_timeout`.
std::string stalled_text(std::chrono::milliseconds stall_timeout);
// Whether the headers may be sent; both backends ask before sending.
Status check_request_headers(const std::vector<RequestHeader>& headers);

// One HTTP client for one command: GET requests with the launcher's user agent, a
// whole-request time-out, at most 10 redirects, full TLS verification and the
// environment's proxy settings. Every address goes out normalised (normalise_url).
// Dropped when the command ends; its open connections and TLS sessions stay with the
// process for the next command to the same origin under the same TLS options, while
// every document is still fetched afresh.
class HttpClient {
public:
    ~HttpClient();
    HttpClient(HttpClient&&) noexcept;
    HttpClient& operator=(HttpClient&&) noexcept;

    // Sends GET and hands the body to the sink as it arrives.
    std::optional<HttpFailure> stream(const std::string& url, BodySink& sink, const RequestRules& rules);
    // Sends GET and reads the whole body, a small document, into memory; a body
    // larger than the limit fails.
    std::variant<HttpResponse, HttpFailure> get(const std::string& url,
                                                std::uint64_t body_limit = kDocumentBodyLimit);

    // Tells this client from every other the process made, the moved-from aside: what
    // one command already learnt through its client (a refresh that failed) is not
    // asked of the network again in the same command.
    std::uint64_t serial() const { return m_serial; }

    struct Impl;

private:
    static std::uint64_t next_serial();
    friend Result<HttpClient> new_http_client(std::uint64_t, const Settings&);
    friend Result<HttpClient> new_http_client_with_timeout(std::chrono::milliseconds, const Settings&);
    explicit HttpClient(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
    std::uint64_t m_serial = next_serial();
};

// Builds a client whose whole-request time-out is the given number of seconds. The
// settings' test-only CA file, when set, replaces the system certificate store.
// Failure text: "Failed to create HTTP client: {}".
Result<HttpClient> new_http_client(std::uint64_t timeout_seconds, const Settings& settings);

// The same with the time-out as a duration: new_http_client builds on it, and tests
// give it a fraction of a second so that they need not wait for whole seconds.
Result<HttpClient> new_http_client_with_timeout(std::chrono::milliseconds timeout, const Settings& settings);

}  // namespace morvane
