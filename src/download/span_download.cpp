#include "download/span_download.h"

#include <algorithm>

namespace morvane {
namespace {

std::string range_value(ByteSpan span) {
    return "bytes=" + std::to_string(span.first) + "-" + std::to_string(span.first + span.length - 1);
}

class SpanSink : public BodySink {
public:
    SpanSink(const std::string& url, ByteSpan span, std::uint64_t file_length, const SpanConsumer& consumer,
             const std::function<void()>& on_whole_file)
        : m_url(url),
          m_span(span),
          m_file_length(file_length),
          m_consumer(consumer),
          m_on_whole_file(on_whole_file) {}

    Status on_head(const HttpResponseHead& head) override {
        if (head.status < 200 || head.status > 299)
            return refuse("Download failed: HTTP " + std::to_string(head.status) + " " + head.reason_phrase +
                          " from " + m_url);
        if (head.status != 206) {
            if (head.content_length && *head.content_length != m_file_length)
                return not_the_span(SpanAnswer::OtherLength);
            // The whole file holds the span too.
            m_whole = true;
            m_span = {0, m_file_length};
            if (m_on_whole_file) m_on_whole_file();
            return {};
        }
        if (!is_the_span(head.content_range)) return not_the_span(SpanAnswer::OtherLength);
        return {};
    }

    Status on_chunk(std::string_view bytes) override {
        if (bytes.size() > m_span.length - m_received)
            return refuse("Response body exceeds the span asked for");
        if (auto taken = m_consumer(m_span.first + m_received, bytes); !taken.ok())
            return refuse(taken.error());
        m_received += bytes.size();
        return {};
    }

    Result<SpanAnswer> outcome(const std::optional<HttpFailure>& failure) const {
        if (m_answer != SpanAnswer::Sent) return m_answer;
        if (failure) {
            if (m_refused) return make_error(failure->message);
            if (failure->phase == HttpFailurePhase::Send)
                return make_error("Download failed: " + failure->message);
            return make_error("Failed to read download stream: " + failure->message);
        }
        if (m_received != m_span.length)
            return make_error("Failed to read download stream: the span ended after " +
                              std::to_string(m_received) + " of " + std::to_string(m_span.length) + " bytes");
        return m_whole ? SpanAnswer::WholeFile : SpanAnswer::Sent;
    }

private:
    bool is_the_span(const std::optional<ContentRange>& range) const {
        return range && range->first == m_span.first && range->last == m_span.first + m_span.length - 1 &&
               range->complete_length == m_file_length;
    }

    Error not_the_span(SpanAnswer answer) {
        m_answer = answer;
        return refuse("not the span asked for");
    }

    Error refuse(std::string text) {
        m_refused = true;
        return make_error(std::move(text));
    }

    const std::string& m_url;
    ByteSpan m_span;
    std::uint64_t m_file_length;
    const SpanConsumer& m_consumer;
    const std::function<void()>& m_on_whole_file;
    std::uint64_t m_received = 0;
    bool m_whole = false;
    bool m_refused = false;
    SpanAnswer m_answer = SpanAnswer::Sent;
};

}  // namespace

Result<SpanAnswer> download_span(HttpClient& client, const std::string& url, ByteSpan span,
                                 std::uint64_t file_length, const SpanConsumer& consumer,
                                 const SpanRules& span_rules) {
    if (span.length == 0) return SpanAnswer::Sent;
    SpanSink sink(url, span, file_length, consumer, span_rules.on_whole_file);
    RequestRules rules{.body_limit = std::max(span.length, file_length),
                       .redirect_check = span_rules.redirect_check,
                       .headers = {{"Range", range_value(span)}},
                       .stall_timeout = span_rules.stall_timeout,
                       .watch = span_rules.watch,
                       .time_limit = span_rules.time_limit};
    return sink.outcome(client.stream(url, sink, rules));
}

}  // namespace morvane
