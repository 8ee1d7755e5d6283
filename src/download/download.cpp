#include "download/download.h"

#include <chrono>
#include <limits>

#include "core/block_pipeline.h"
#include "crypto/sha256.h"
#include "download/download_progress.h"
#include "net/response_buffer.h"
#include "net/response_feed.h"

namespace morvane {
namespace {

using Clock = std::chrono::steady_clock;

// Between the first and the last event the page hears at most this often, so a fast
// link does not flood it while a slow one still moves the bar.
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

// Where the body goes as it arrives.
class BodyStore {
public:
    virtual ~BodyStore() = default;
    // Called once the head is accepted, with the size it or the caller announced.
    virtual Status prepare(std::optional<std::uint64_t> announced_size) = 0;
    virtual Status keep(std::string_view bytes) = 0;
    // Called once the body has ended: whatever is still on its way is in place after it.
    virtual Status drain() { return {}; }
};

class MemoryStore : public BodyStore {
public:
    Status prepare(std::optional<std::uint64_t> announced_size) override {
        if (announced_size.value_or(0) <= kDownloadBodyLimit) reserve_for_body(m_body, announced_size);
        return {};
    }
    Status keep(std::string_view bytes) override { return append_body(m_body, bytes); }
    std::string take() { return std::move(m_body); }

private:
    std::string m_body;
};

std::string whole_mib(std::uint64_t bytes, bool round_up) {
    constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
    return std::to_string(bytes / kMiB + (round_up && bytes % kMiB != 0 ? 1 : 0)) + " MiB";
}

class FileStore : public BodyStore {
public:
    explicit FileStore(platform::PartialFile file) : m_file(std::move(file)) {}

    // A size the disk cannot hold fails now rather than after filling the disk. A disk
    // whose free space cannot be read gets its say at the first write that fails.
    Status prepare(std::optional<std::uint64_t> announced_size) override {
        if (!announced_size) return {};
        const auto folder = m_file.target().parent_path();
        auto free_space = platform::free_disk_space(folder);
        if (!free_space.ok() || *announced_size <= *free_space) return {};
        return make_error("not enough disk space (" + whole_mib(*announced_size, true) + " needed, " +
                          whole_mib(*free_space, false) + " free in " + folder.string() + ")");
    }
    Status keep(std::string_view bytes) override { return m_pipeline.push(bytes); }
    Status drain() override { return m_pipeline.finish(); }
    DownloadedFile finish(std::uint64_t size) {
        return DownloadedFile{std::move(m_file), size, m_digest.finish_hex()};
    }

private:
    platform::PartialFile m_file;
    Sha256 m_digest;
    // The digest and the writing each take a core of their own on a fast link, so they
    // run beside the transfer instead of between its reads. Declared last: its threads
    // use the file and the digest until it is dropped.
    BlockPipeline m_pipeline{{
        [this](std::string_view block) {
            m_digest.update(block);
            return Status{};
        },
        [this](std::string_view block) { return m_file.write(block); },
    }};
};

// Why the transfer stopped, when the sink stopped it.
enum class Stop { None, Refused, Store };

// Hands the body to its store and reports progress while it arrives. A status
// outside 2xx stops the transfer at the head, with the text the command shows.
class DownloadSink : public BodySink {
public:
    DownloadSink(EventSink* events, const DownloadRequest& request, BodyStore& store)
        : m_events(events), m_request(request), m_store(store) {}

    Status on_head(const HttpResponseHead& head) override {
        if (head.status < 200 || head.status > 299)
            return refuse("Download failed: HTTP " + std::to_string(head.status) + " " + head.reason_phrase +
                          " from " + m_request.url);
        const auto& expected = m_request.expected_size;
        const auto announced = head.content_length ? head.content_length : expected;
        if (auto prepared = m_store.prepare(announced); !prepared.ok())
            return refuse("Download failed: " + prepared.error());
        m_total = announced.value_or(0);
        m_limit = expected ? *expected : head.content_length ? kNoLimit : m_request.unsized_ceiling;
        m_start = Clock::now();
        m_last_event = m_start;
        emit_download_progress(m_events, 0, m_total, m_start, m_request.label);
        if (head.content_length && expected && *head.content_length > *expected) return over_limit();
        return {};
    }

    // Checked before the piece is kept, so a body that runs on never writes past its limit.
    Status on_chunk(std::string_view bytes) override {
        if (bytes.size() > m_limit - m_received) return over_limit();
        if (m_first_bytes.size() < kPayloadTestBytes)
            m_first_bytes.append(bytes.substr(0, kPayloadTestBytes - m_first_bytes.size()));
        if (auto kept = m_store.keep(bytes); !kept.ok()) {
            m_stop = Stop::Store;
            return kept;
        }
        m_received += bytes.size();
        auto now = Clock::now();
        if (now - m_last_event >= kProgressInterval) {
            m_last_event = now;
            emit_download_progress(m_events, m_received, m_total, m_start, m_request.label);
        }
        return {};
    }

    // The closing event: everything that arrived, of at least that much.
    void finish() {
        std::uint64_t final_size = std::max(m_total, m_received);
        emit_download_progress(m_events, final_size, final_size, m_start, m_request.label);
    }

    Status check_payload() const {
        return morvane::check_payload(m_first_bytes, m_received, m_request.url, m_request.kind);
    }

    Error failure_text(const HttpFailure& failure) const {
        if (m_stop == Stop::Refused) return make_error(failure.message);
        if (m_stop == Stop::Store) return store_failure_text(failure.message);
        if (failure.phase == HttpFailurePhase::Send) return make_error("Download failed: " + failure.message);
        return make_error("Failed to read download stream: " + failure.message);
    }

    // A store that refuses the bytes fails as the caller words it; without a wording of
    // its own, as a stream that broke off.
    Error store_failure_text(const std::string& message) const {
        if (!m_request.save_failure.empty()) return make_error(m_request.save_failure + message);
        return make_error("Failed to read download stream: " + message);
    }

    std::uint64_t received() const { return m_received; }

private:
    Error refuse(std::string text) {
        m_stop = Stop::Refused;
        return make_error(std::move(text));
    }

    Error over_limit() const {
        if (m_request.expected_size)
            return make_error("Response body exceeds the expected size of " +
                              std::to_string(*m_request.expected_size) + " bytes");
        return make_error("Response body exceeds the limit of " + describe_size(m_request.unsized_ceiling));
    }

    EventSink* m_events;
    const DownloadRequest& m_request;
    BodyStore& m_store;
    std::uint64_t m_total = 0;
    std::uint64_t m_limit = kNoLimit;
    std::uint64_t m_received = 0;
    std::string m_first_bytes;
    Clock::time_point m_start;
    Clock::time_point m_last_event;
    Stop m_stop = Stop::None;
};

// What is still on its way to the store fails as it would have while the body arrived:
// a refused write in the caller's words, anything else as the stream's failure.
Status drain(const DownloadSink& sink, BodyStore& store) {
    try {
        if (auto drained = store.drain(); !drained.ok()) return sink.store_failure_text(drained.error());
    } catch (const std::exception& failure) {
        return make_error("Failed to read download stream: " + std::string(failure.what()));
    }
    return {};
}

// Runs the request into the store and answers how many bytes arrived; the transport's
// own ceiling is the one given.
Result<std::uint64_t> run_download(EventSink* events, HttpClient& client, const DownloadRequest& request,
                                   BodyStore& store, std::uint64_t transport_limit) {
    DownloadSink sink(events, request, store);
    const RequestRules rules{transport_limit, request.redirect_check};
    if (auto failure = client.stream(request.url, sink, rules)) return sink.failure_text(*failure);
    MORVANE_TRY_STATUS(drain(sink, store));
    sink.finish();
    MORVANE_TRY_STATUS(sink.check_payload());
    return sink.received();
}

}  // namespace

Result<std::string> download_with_progress(EventSink* events, HttpClient& client, const std::string& url,
                                           const std::string& label,
                                           std::optional<std::uint64_t> expected_size, PayloadKind kind,
                                           const RedirectCheck& redirect_check) {
    const DownloadRequest request{.url = url,
                                  .label = label,
                                  .expected_size = expected_size,
                                  .kind = kind,
                                  .redirect_check = redirect_check,
                                  .save_failure = {}};
    MemoryStore store;
    MORVANE_TRY(run_download(events, client, request, store, kDownloadBodyLimit));
    return store.take();
}

Result<DownloadedFile> download_to_file(EventSink* events, HttpClient& client, const DownloadRequest& request,
                                        platform::PartialFile file) {
    FileStore store(std::move(file));
    const std::uint64_t size = MORVANE_TRY(run_download(events, client, request, store, kNoLimit));
    return store.finish(size);
}

}  // namespace morvane
