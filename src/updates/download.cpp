#include "updates/download.h"

#include <chrono>

#include "net/response_buffer.h"
#include "updates/download_progress.h"
#include "updates/payload.h"

namespace morvane {
namespace {

using Clock = std::chrono::steady_clock;

// Between the first and the last event the page hears at most this often, so a fast
// link does not flood it while a slow one still moves the bar.
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

constexpr std::uint64_t kShortestInstaller = 1024;

// Collects the body and reports progress while it arrives. A status outside 2xx
// stops the transfer at the head, with the text the command shows.
class DownloadSink : public BodySink {
public:
    DownloadSink(EventSink* events, const std::string& url, const std::string& label,
                 std::optional<std::uint64_t> expected_size)
        : m_events(events), m_url(url), m_label(label), m_expected_size(expected_size) {}

    Status on_head(const HttpResponseHead& head) override {
        if (head.status < 200 || head.status > 299) {
            m_refused = true;
            return make_error("Download failed: HTTP " + std::to_string(head.status) + " " +
                              head.reason_phrase + " from " + m_url);
        }
        m_total = head.content_length.value_or(m_expected_size.value_or(0));
        m_start = Clock::now();
        m_last_event = m_start;
        emit_download_progress(m_events, 0, m_total, m_start, m_label);
        if (head.content_length && m_expected_size && *head.content_length > *m_expected_size)
            return larger_than_expected();
        if (head.content_length.value_or(0) <= kDownloadBodyLimit)
            reserve_for_body(m_body, head.content_length ? head.content_length : m_expected_size);
        return {};
    }

    // Checked before the piece is kept, so a body that runs on never grows the buffer
    // past the expected size.
    Status on_chunk(std::string_view bytes) override {
        if (m_expected_size && bytes.size() > *m_expected_size - m_body.size()) return larger_than_expected();
        MORVANE_TRY_STATUS(append_body(m_body, bytes));
        auto now = Clock::now();
        if (now - m_last_event >= kProgressInterval) {
            m_last_event = now;
            emit_download_progress(m_events, m_body.size(), m_total, m_start, m_label);
        }
        return {};
    }

    // The closing event: everything that arrived, of at least that much.
    void finish() {
        std::uint64_t final_size = std::max<std::uint64_t>(m_total, m_body.size());
        emit_download_progress(m_events, final_size, final_size, m_start, m_label);
    }

    bool refused() const { return m_refused; }
    std::string take_body() { return std::move(m_body); }

private:
    Error larger_than_expected() const {
        return make_error("Response body exceeds the expected size of " + std::to_string(*m_expected_size) +
                          " bytes");
    }

    EventSink* m_events;
    const std::string& m_url;
    const std::string& m_label;
    std::optional<std::uint64_t> m_expected_size;
    std::uint64_t m_total = 0;
    std::string m_body;
    Clock::time_point m_start;
    Clock::time_point m_last_event;
    bool m_refused = false;
};

Status check_zip_archive(std::string_view body, const std::string& url) {
    if (passes_zip_signature(body)) return {};
    return make_error("Download from " + url + " is not a valid client JAR (got " +
                      std::to_string(body.size()) +
                      " bytes). Server may have returned an error page: " + body_preview(body, "(binary)"));
}

Status check_launcher_installer(std::string_view body, const std::string& url) {
    if (body.size() < kShortestInstaller)
        return make_error("Launcher download from " + url + " looks incomplete (" +
                          std::to_string(body.size()) + " bytes): " + body_preview(body, "(empty)"));
    if (has_installer_signature(body)) return {};
    return make_error("Download from " + url + " is not a valid launcher installer (got " +
                      std::to_string(body.size()) + " bytes): " + body_preview(body, "(binary)"));
}

Status check_payload(std::string_view body, const std::string& url, PayloadKind kind) {
    return kind == PayloadKind::ZipArchive ? check_zip_archive(body, url)
                                           : check_launcher_installer(body, url);
}

Error failure_text(const HttpFailure& failure, const DownloadSink& sink) {
    if (sink.refused()) return make_error(failure.message);
    if (failure.phase == HttpFailurePhase::Send) return make_error("Download failed: " + failure.message);
    return make_error("Failed to read download stream: " + failure.message);
}

}  // namespace

Result<std::string> download_with_progress(EventSink* events, HttpClient& client, const std::string& url,
                                           const std::string& label,
                                           std::optional<std::uint64_t> expected_size, PayloadKind kind,
                                           const RedirectCheck& redirect_check) {
    DownloadSink sink(events, url, label, expected_size);
    const RequestRules rules{kDownloadBodyLimit, redirect_check};
    if (auto failure = client.stream(url, sink, rules)) return failure_text(*failure, sink);
    sink.finish();
    std::string body = sink.take_body();
    MORVANE_TRY_STATUS(check_payload(body, url, kind));
    return body;
}

}  // namespace morvane
