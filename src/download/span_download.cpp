#include "download/span_download.h"

#include <algorithm>

#include "net/byte_ranges.h"

namespace morvane {
namespace {

std::string range_value(const std::vector<ByteSpan>& spans) {
    std::string value = "bytes=";
    for (const ByteSpan& span : spans) {
        if (value.size() > 6) value += ',';
        value += std::to_string(span.first) + "-" + std::to_string(span.first + span.length - 1);
    }
    return value;
}

// The most that may stand around the spans' bytes in a multipart answer: a head per part.
constexpr std::uint64_t kPartHeadAllowance = std::uint64_t{16} << 10;

class SpanSink : public BodySink {
public:
    SpanSink(const std::string& url, const std::vector<ByteSpan>& spans, std::uint64_t file_length,
             const SpanConsumer& consumer, const SpanRules& rules)
        : m_url(url), m_spans(spans), m_file_length(file_length), m_consumer(consumer), m_rules(rules) {}

    Status on_head(const HttpResponseHead& head) override {
        if (head.status < 200 || head.status > 299)
            return refuse("Download failed: HTTP " + std::to_string(head.status) + " " + head.reason_phrase +
                          " from " + m_url);
        if (head.status != 206) return whole_file(head);
        if (m_spans.size() > 1)
            if (auto parts = ByteRangesReader::for_content_type(head.content_type, m_file_length)) {
                m_parts.emplace(std::move(*parts));
                return {};
            }
        // One span of the file: the one asked for, or, for several, one holding them all.
        const auto& range = head.content_range;
        if (!range || range->complete_length != m_file_length) return not_the_span(SpanAnswer::OtherLength);
        if (!holds_every_span(*range))
            return not_the_span(m_spans.size() > 1 ? SpanAnswer::FewerSpans : SpanAnswer::OtherLength);
        return begin_run({range->first, range->last - range->first + 1});
    }

    Status on_chunk(std::string_view bytes) override {
        if (m_parts) {
            auto taken = m_parts->take(
                bytes,
                [&](const ContentRange& range) {
                    return begin_run({range.first, range.last - range.first + 1});
                },
                [&](std::uint64_t offset, std::string_view piece) { return pass_on(offset, piece); });
            if (taken.ok()) return {};
            // A server that cannot write a multipart answer is asked for one span at a time.
            if (!m_consumer_failed) return not_the_span(SpanAnswer::FewerSpans);
            return refuse(taken.error());
        }
        if (bytes.size() > m_run.length - m_received)
            return refuse("Response body exceeds the span asked for");
        return pass_on(m_run.first + m_received, bytes);
    }

    Result<SpanAnswer> outcome(const std::optional<HttpFailure>& failure) const {
        if (m_answer != SpanAnswer::Sent) return m_answer;
        if (failure) {
            if (m_refused) return make_error(failure->message);
            if (failure->phase == HttpFailurePhase::Send)
                return make_error("Download failed: " + failure->message);
            return make_error("Failed to read download stream: " + failure->message);
        }
        if (m_parts && !m_parts->complete())
            return make_error(
                "Failed to read download stream: the multipart answer ended before its last part");
        if (!m_parts && m_received != m_run.length)
            return make_error("Failed to read download stream: the span ended after " +
                              std::to_string(m_received) + " of " + std::to_string(m_run.length) + " bytes");
        return m_whole ? SpanAnswer::WholeFile : SpanAnswer::Sent;
    }

private:
    // A server that ignores Range sends the whole file, which holds the spans too.
    Status whole_file(const HttpResponseHead& head) {
        if (head.content_length && *head.content_length != m_file_length)
            return not_the_span(SpanAnswer::OtherLength);
        m_whole = true;
        if (!m_rules.take_whole_file) return not_the_span(SpanAnswer::WholeFile);
        if (m_rules.on_whole_file) m_rules.on_whole_file();
        return begin_run({0, m_file_length});
    }

    bool holds_every_span(const ContentRange& range) const {
        return std::ranges::all_of(m_spans, [&](const ByteSpan& span) {
            return range.first <= span.first && span.first + span.length - 1 <= range.last;
        });
    }

    Status begin_run(ByteSpan run) {
        m_run = run;
        m_received = 0;
        if (m_rules.on_run) m_rules.on_run(run.first);
        return {};
    }

    Status pass_on(std::uint64_t offset, std::string_view bytes) {
        if (auto taken = m_consumer(offset, bytes); !taken.ok()) {
            m_consumer_failed = true;
            return refuse(taken.error());
        }
        m_received += bytes.size();
        return {};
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
    const std::vector<ByteSpan>& m_spans;
    std::uint64_t m_file_length;
    const SpanConsumer& m_consumer;
    const SpanRules& m_rules;
    std::optional<ByteRangesReader> m_parts;
    ByteSpan m_run;
    std::uint64_t m_received = 0;
    bool m_whole = false;
    bool m_refused = false;
    bool m_consumer_failed = false;
    SpanAnswer m_answer = SpanAnswer::Sent;
};

}  // namespace

Result<SpanAnswer> download_spans(HttpClient& client, const std::string& url, std::vector<ByteSpan> spans,
                                  std::uint64_t file_length, const SpanConsumer& consumer,
                                  const SpanRules& span_rules) {
    std::erase_if(spans, [](const ByteSpan& span) { return span.length == 0; });
    if (spans.empty()) return SpanAnswer::Sent;
    SpanSink sink(url, spans, file_length, consumer, span_rules);
    RequestRules rules{.body_limit = file_length + kPartHeadAllowance * (spans.size() + 1),
                       .redirect_check = span_rules.redirect_check,
                       .headers = {{"Range", range_value(spans)}},
                       .stall_timeout = span_rules.stall_timeout,
                       .watch = span_rules.watch,
                       .time_limit = span_rules.time_limit};
    return sink.outcome(client.stream(url, sink, rules));
}

Result<SpanAnswer> download_span(HttpClient& client, const std::string& url, ByteSpan span,
                                 std::uint64_t file_length, const SpanConsumer& consumer,
                                 const SpanRules& span_rules) {
    return download_spans(client, url, {span}, file_length, consumer, span_rules);
}

}  // namespace morvane
