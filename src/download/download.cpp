#include "download/download.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>

#include "download/body_store.h"
#include "download/download_progress.h"
#include "download/resume_record.h"
#include "net/response_feed.h"

namespace morvane {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();
constexpr const char* kCancelled = kDownloadCancelled;
// How often a pause between attempts looks whether the download was cancelled.
constexpr milliseconds kPauseStep{100};

// How one attempt ended.
enum class Outcome {
    Done,       // the whole body arrived
    Fatal,      // an answer or a failure no further attempt can mend
    Lost,       // the connection failed or stalled: the next attempt goes on from here
    Restart,    // the answer cannot continue the bytes kept: the next attempt starts afresh
    Cancelled,  // cancel_download stopped it
};

// Why the sink stopped the transfer, when it did.
// An overrun is worded as a failed read, as the transport words its own ceiling.
// A website that is busy or down for a moment (5xx, 408, 429) after the file began is a
// connection that is not there yet: Unavailable, tried again and kept like a lost one.
enum class Stop { None, Refused, Overrun, Store, Restart, Unavailable };

bool is_passing_trouble(long status) {
    return status >= 500 || status == 408 || status == 429;
}

// An If-Range validator must be strong: a weak ETag may name another file's bytes.
std::string validator_of(const HttpResponseHead& head) {
    if (!head.etag.empty() && !head.etag.starts_with("W/")) return head.etag;
    return head.last_modified;
}

milliseconds left_until(Clock::time_point deadline) {
    return std::max(milliseconds(0), std::chrono::duration_cast<milliseconds>(deadline - Clock::now()));
}

// One download, through all of its attempts: what the file holds so far, what the
// website said of it, and the progress the page hears.
class Download : public BodySink {
public:
    Download(EventSink* events, HttpClient& client, const DownloadRequest& request, BodyStore& store,
             std::uint64_t transport_limit)
        : m_client(client),
          m_request(request),
          m_store(store),
          m_transport_limit(transport_limit),
          m_noted_stops(request.stops_noted.value_or(request.stops ? request.stops->current() : 0)),
          m_reporter(events, request.label, request.patience) {}

    // Goes on from a file an earlier download kept.
    void resume_from(std::uint64_t received, std::string validator, std::string first_bytes) {
        m_received = received;
        m_validator = std::move(validator);
        m_first_bytes = std::move(first_bytes);
        m_resuming = true;
    }

    // Answers the size of the whole file, checked by kind.
    Result<std::uint64_t> run() {
        const auto deadline = m_request.deadline.value_or(Clock::now() + m_client.timeout());
        const std::uint32_t attempts = std::max<std::uint32_t>(m_request.patience.attempts, 1);
        for (std::uint32_t attempt = 1;; ++attempt) {
            auto [outcome, error] = attempt_once(deadline);
            m_last_outcome = outcome;
            if (outcome == Outcome::Done) return finish();
            if (outcome == Outcome::Fatal || outcome == Outcome::Cancelled) return *error;
            if (outcome == Outcome::Restart) MORVANE_TRY_STATUS(start_afresh());
            if (attempt >= attempts || !worth_another()) return *error;
            const milliseconds pause = pause_before(attempt + 1);
            if (pause >= left_until(deadline)) return *error;
            m_reporter.retrying(attempt + 1, attempts);
            if (!pause_unless_cancelled(pause)) {
                m_last_outcome = Outcome::Cancelled;
                return make_error(kCancelled);
            }
        }
    }

    // Whether the download ended so that a later one may go on from its bytes.
    bool worth_keeping() const {
        const bool interrupted = m_last_outcome == Outcome::Lost || m_last_outcome == Outcome::Cancelled;
        return interrupted && m_received > 0 && !m_validator.empty();
    }
    std::uint64_t received() const { return m_received; }
    const std::string& validator() const { return m_validator; }

    Status on_head(const HttpResponseHead& head) override {
        m_heard = true;
        auto continued = continues_at(head);
        if (!continued)
            return stop(Stop::Restart, "Download failed: the website's answer does not continue the file");
        if (head.status < 200 || head.status > 299)
            return stop(m_received > 0 && is_passing_trouble(head.status) ? Stop::Unavailable : Stop::Refused,
                        "Download failed: HTTP " + std::to_string(head.status) + " " + head.reason_phrase +
                            " from " + m_request.url);
        if (*continued == 0 && m_received > 0) {
            if (auto fresh = start_afresh(); !fresh.ok()) return stop(Stop::Refused, fresh.error());
        }
        if (auto validator = validator_of(head); !validator.empty()) m_validator = std::move(validator);
        const auto& expected = m_request.expected_size;
        const auto stated = stated_total(head);
        const auto total = stated ? stated : expected;
        if (auto prepared =
                m_store.prepare(total ? std::optional(*total - std::min(*total, m_received)) : total);
            !prepared.ok())
            return stop(Stop::Refused, "Download failed: " + prepared.error());
        m_total = total.value_or(0);
        m_limit = expected ? *expected : stated ? kNoLimit : m_request.unsized_ceiling;
        m_reporter.started(m_received, m_total);
        if (stated && expected && *stated > *expected) return stop(Stop::Overrun, over_limit().message);
        if (head.content_length && *head.content_length > m_transport_limit)
            return stop(Stop::Overrun,
                        "Response body exceeds the limit of " + describe_size(m_transport_limit));
        return {};
    }

    // Checked before the piece is kept, so a body that runs on never writes past its limit.
    Status on_chunk(std::string_view bytes) override {
        if (bytes.size() > m_limit - m_received) return stop(Stop::Overrun, over_limit().message);
        if (bytes.size() > m_transport_limit - m_received)
            return stop(Stop::Overrun,
                        "Response body exceeds the limit of " + describe_size(m_transport_limit));
        if (m_first_bytes.size() < kPayloadTestBytes)
            m_first_bytes.append(bytes.substr(0, kPayloadTestBytes - m_first_bytes.size()));
        if (auto kept = m_store.keep(bytes); !kept.ok()) return stop(Stop::Store, kept.error());
        m_received += bytes.size();
        m_reporter.arrived(m_received);
        return {};
    }

private:
    struct Ended {
        Outcome outcome;
        std::optional<Error> error;
    };

    Ended attempt_once(Clock::time_point deadline) {
        m_stop = Stop::None;
        m_asked_range = m_received > 0 && !m_validator.empty();
        // The sink holds the body to the ceiling itself: across attempts it counts the whole file.
        RequestRules rules{.body_limit = kNoLimit,
                           .redirect_check = m_request.redirect_check,
                           .headers = {},
                           .stall_timeout = milliseconds(m_request.patience.stall_ms),
                           .watch = [this]() -> Status {
                               if (cancelled()) return make_error(kCancelled);
                               return {};
                           },
                           .time_limit = std::max(left_until(deadline), milliseconds(1))};
        if (m_asked_range)
            rules.headers = {{"Range", byte_range_from(m_received)}, {"If-Range", m_validator}};
        auto failure = m_client.stream(m_request.url, *this, rules);
        if (!failure) return {Outcome::Done, std::nullopt};
        if (m_stop == Stop::Refused) return {Outcome::Fatal, make_error(failure->message)};
        if (m_stop == Stop::Overrun)
            return {Outcome::Fatal, make_error("Failed to read download stream: " + failure->message)};
        if (m_stop == Stop::Store) return {Outcome::Fatal, store_failure_text(failure->message)};
        if (m_stop == Stop::Restart) return {Outcome::Restart, make_error(failure->message)};
        if (m_stop == Stop::Unavailable) return {Outcome::Lost, make_error(failure->message)};
        if (cancelled()) return {Outcome::Cancelled, make_error(kCancelled)};
        m_lost_phase = failure->phase;
        if (failure->phase == HttpFailurePhase::Send)
            return {Outcome::Lost, make_error("Download failed: " + failure->message)};
        return {Outcome::Lost, make_error("Failed to read download stream: " + failure->message)};
    }

    // Whether the answer goes on from the bytes kept: at the byte it names (0 for a
    // whole file), or nothing when it cannot be used at all.
    std::optional<std::uint64_t> continues_at(const HttpResponseHead& head) const {
        if (!m_asked_range) return 0;
        if (head.status == 416) return std::nullopt;
        if (head.status != 206) return 0;
        if (!head.content_range || head.content_range->first != m_received) return std::nullopt;
        return m_received;
    }

    // The whole file's size as the answer states it.
    std::optional<std::uint64_t> stated_total(const HttpResponseHead& head) const {
        if (head.status == 206 && head.content_range && head.content_range->complete_length)
            return head.content_range->complete_length;
        if (!head.content_length) return std::nullopt;
        return (head.status == 206 ? m_received : 0) + *head.content_length;
    }

    // A website that never answered is unreachable, not a connection that was lost:
    // the first attempt's failure before any answer is final, as it always was. A kept
    // file is worth another try at once.
    bool worth_another() const { return m_heard || m_resuming || m_lost_phase != HttpFailurePhase::Send; }

    milliseconds pause_before(std::uint32_t attempt) const {
        const std::uint64_t doublings = std::min<std::uint64_t>(attempt - 2, 20);
        return milliseconds(m_request.patience.first_pause_ms << doublings);
    }

    bool pause_unless_cancelled(milliseconds pause) {
        const auto until = Clock::now() + pause;
        while (Clock::now() < until) {
            if (cancelled()) return false;
            std::this_thread::sleep_for(std::min(kPauseStep, left_until(until)));
        }
        return !cancelled();
    }

    bool cancelled() const { return m_request.stops && m_request.stops->stopped_since(m_noted_stops); }

    Status start_afresh() {
        m_received = 0;
        m_first_bytes.clear();
        m_validator.clear();
        if (auto restarted = m_store.restart(); !restarted.ok()) return store_failure_text(restarted.error());
        return {};
    }

    Result<std::uint64_t> finish() {
        try {
            if (auto drained = m_store.drain(); !drained.ok()) return store_failure_text(drained.error());
        } catch (const std::exception& failure) {
            return make_error("Failed to read download stream: " + std::string(failure.what()));
        }
        m_reporter.finished(m_received);
        MORVANE_TRY_STATUS(check_payload(m_first_bytes, m_received, m_request.url, m_request.kind));
        return m_received;
    }

    Error stop(Stop why, std::string text) {
        m_stop = why;
        return make_error(std::move(text));
    }

    // A store that refuses the bytes fails as the caller words it; without a wording of
    // its own, as a stream that broke off.
    Error store_failure_text(const std::string& message) const {
        if (!m_request.save_failure.empty()) return make_error(m_request.save_failure + message);
        return make_error("Failed to read download stream: " + message);
    }

    Error over_limit() const {
        if (m_request.expected_size)
            return make_error("Response body exceeds the expected size of " +
                              std::to_string(*m_request.expected_size) + " bytes");
        return make_error("Response body exceeds the limit of " + describe_size(m_request.unsized_ceiling));
    }

    HttpClient& m_client;
    const DownloadRequest& m_request;
    BodyStore& m_store;
    const std::uint64_t m_transport_limit;
    const std::uint64_t m_noted_stops;
    ProgressReporter m_reporter;

    std::uint64_t m_received = 0;  // bytes of the file in the store
    std::uint64_t m_total = 0;
    std::uint64_t m_limit = kNoLimit;
    std::string m_validator;
    std::string m_first_bytes;
    bool m_asked_range = false;
    bool m_heard = false;     // whether any attempt brought an answer
    bool m_resuming = false;  // whether the bytes came from an earlier download
    HttpFailurePhase m_lost_phase = HttpFailurePhase::ReadBody;
    Stop m_stop = Stop::None;
    Outcome m_last_outcome = Outcome::Done;
};

// A kept file that this download may continue: the same address, the same expected
// digest, a validator to ask with, and at least the bytes its record claims.
std::optional<ResumeRecord> usable_record(platform::PartialFile::Kept& kept, const DownloadRequest& request) {
    auto record = read_resume_record(kept.record);
    if (!record || record->url != request.url || record->sha256 != request.expected_sha256 ||
        record->validator.empty() || record->received == 0)
        return std::nullopt;
    auto size = kept.file.size();
    if (!size.ok() || *size < record->received || !kept.file.cut_to(record->received).ok())
        return std::nullopt;
    return record;
}

struct Start {
    platform::PartialFile file;
    std::optional<ResumeRecord> record;
};

Result<Start> start_file(const DownloadRequest& request, const DownloadTarget& target) {
    auto kept = platform::PartialFile::take_kept(target.folder, target.name, target.durability);
    if (kept.ok() && kept->has_value()) {
        if (auto record = usable_record(**kept, request))
            return Start{std::move((*kept)->file), std::move(record)};
    }
    // Whatever was kept and cannot be continued is dropped, and so removed, here.
    auto fresh = platform::PartialFile::create(target.folder, target.name, target.durability);
    if (!fresh.ok()) return make_error(request.save_failure + fresh.error());
    return Start{std::move(fresh).value(), std::nullopt};
}

}  // namespace

Result<std::string> download_with_progress(EventSink* events, HttpClient& client, const std::string& url,
                                           const std::string& label,
                                           std::optional<std::uint64_t> expected_size, PayloadKind kind,
                                           const RedirectCheck& redirect_check,
                                           const DownloadPatience& patience) {
    const DownloadRequest request{.url = url,
                                  .label = label,
                                  .expected_size = expected_size,
                                  .kind = kind,
                                  .redirect_check = redirect_check,
                                  .save_failure = {},
                                  .patience = patience};
    MemoryStore store;
    Download download(events, client, request, store, kDownloadBodyLimit);
    MORVANE_TRY(download.run());
    return store.take();
}

Result<DownloadedFile> download_to_file(EventSink* events, HttpClient& client, const DownloadRequest& request,
                                        const DownloadTarget& target) {
    auto start = MORVANE_TRY(start_file(request, target));
    FileStore store(std::move(start.file));
    Download download(events, client, request, store, kNoLimit);
    if (start.record) {
        auto first_bytes = store.take_over(kPayloadTestBytes);
        if (first_bytes.ok())
            download.resume_from(start.record->received, start.record->validator,
                                 std::move(first_bytes).value());
        else if (auto restarted = store.restart(); !restarted.ok())
            return make_error(request.save_failure + restarted.error());
    }
    auto size = download.run();
    if (!size.ok()) {
        if (download.worth_keeping() && store.drain().ok())
            store.file().keep_for_resume(write_resume_record(
                {request.url, download.validator(), download.received(), request.expected_sha256}));
        return std::move(size).take_error();
    }
    return DownloadedFile{std::move(store.file()), *size, store.finish_digest()};
}

Result<DownloadedFile> download_to_file(EventSink* events, HttpClient& client, const DownloadRequest& request,
                                        platform::PartialFile file) {
    FileStore store(std::move(file));
    Download download(events, client, request, store, kNoLimit);
    const std::uint64_t size = MORVANE_TRY(download.run());
    return DownloadedFile{std::move(store.file()), size, store.finish_digest()};
}

}  // namespace morvane
