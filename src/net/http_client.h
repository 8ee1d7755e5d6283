#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/settings.h"
#include "platform/result.h"

namespace morvane {

// What arrived before the body: the status line and the headers the launcher reads.
struct HttpResponseHead {
    long status = 0;
    std::string reason_phrase;  // the standard phrase for the status, "<unknown status code>" if none
    std::optional<std::uint64_t> content_length;  // only when the response states it exactly
    std::string content_type;                     // as sent, empty when absent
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

// What one request accepts. Whatever the rules, a redirect never leads from https to http.
struct RequestRules {
    std::uint64_t body_limit = kDocumentBodyLimit;
    RedirectCheck redirect_check;  // empty: any http or https address
};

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
