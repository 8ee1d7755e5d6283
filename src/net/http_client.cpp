#include "net/http_client.h"

#include <atomic>

#include "net/response_buffer.h"

// What every HTTP backend shares; each backend (http_client_*.cpp) brings the client's
// state, its life and the streaming request itself.
namespace morvane {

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
    if (auto failure = stream(url, collect, RequestRules{body_limit, {}})) return std::move(*failure);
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
