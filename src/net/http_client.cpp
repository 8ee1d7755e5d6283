#include "net/http_client.h"

#include <algorithm>
#include <atomic>

#include "core/text.h"
#include "net/response_buffer.h"

// What every HTTP backend shares; each backend (http_client_*.cpp) brings the client's
// state, its life and the streaming request itself.
namespace morvane {
namespace {

bool is_token_character(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_header_name(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), is_token_character);
}

// A line break would let the value start a header (or a request) of its own.
bool is_header_value(std::string_view value) {
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace

std::string byte_range_from(std::uint64_t first) {
    return "bytes=" + std::to_string(first) + "-";
}

std::string stalled_text(std::chrono::milliseconds stall_timeout) {
    return "Transfer stalled: no data received for " + std::to_string(stall_timeout.count()) +
           " milliseconds";
}

Status check_request_headers(const std::vector<RequestHeader>& headers) {
    for (const auto& header : headers)
        if (!is_header_name(header.name) || !is_header_value(header.value))
            return make_error("Refused to send the request header " + escape_for_log(header.name));
    return {};
}

std::variant<HttpResponse, HttpFailure> HttpClient::get(const std::string& url, std::uint64_t body_limit) {
    class Collect : public BodySink {
    public:
        explicit Collect(std::uint64_t limit) : m_limit(limit) {}
        Status on_head(const HttpResponseHead& head) override {
            m_response.head = head;
            // A larger announcement is refused right after this; nothing is reserved for it.
            if (head.content_length.value_or(0) <= m_limit)
                reserve_for_body(m_response.body, head.content_length);
            return {};
        }
        Status on_chunk(std::string_view bytes) override { return append_body(m_response.body, bytes); }
        std::uint64_t m_limit;
        HttpResponse m_response;
    };
    Collect collect(body_limit);
    if (auto failure = stream(url, collect, RequestRules{.body_limit = body_limit}))
        return std::move(*failure);
    return std::move(collect.m_response);
}

std::uint64_t HttpClient::next_serial() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

Result<HttpClient> new_http_client(std::uint64_t timeout_seconds, const Settings& settings) {
    constexpr std::uint64_t kLongestSeconds = std::chrono::milliseconds::max().count() / 1000;
    auto seconds = timeout_seconds > kLongestSeconds ? kLongestSeconds : timeout_seconds;
    return new_http_client_with_timeout(std::chrono::milliseconds(seconds * 1000), settings);
}

}  // namespace morvane
