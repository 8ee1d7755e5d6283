#include <curl/curl.h>

#include <chrono>
#include <climits>
#include <mutex>
#include <new>

#include "core/version.h"
#include "net/connection_share_curl.h"
#include "net/http_client.h"
#include "net/response_feed.h"
#include "net/web_address.h"

namespace morvane {

namespace {

constexpr long kMaxRedirects = 10;
// libcurl's default of 16 KiB per read makes a large download pay a system call, a
// callback and a progress check per 16 KiB; on a fast link that overhead costs
// several times the processor time of the copying itself.
constexpr long kReceiveBufferSize = long{512} * 1024;

struct CurlCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlCleanup>;

void initialise_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

using Clock = std::chrono::steady_clock;

// One request in flight: what ResponseFeed keeps, and whether the head just read sends
// the client on. libcurl never follows a redirect by itself: the address judged is the
// very address requested next, whatever libcurl would have made of the Location.
struct Transfer : ResponseFeed {
    Transfer(BodySink& sink, const RequestRules& rules) : ResponseFeed(sink, rules), rules(rules) {}

    HttpFailurePhase phase() const {
        return head_delivered() ? HttpFailurePhase::ReadBody : HttpFailurePhase::Send;
    }

    const RequestRules& rules;
    char error_buffer[CURL_ERROR_SIZE] = {};
    bool redirect_pending = false;
    // When the last bytes of any kind arrived; the request started counts as such.
    Clock::time_point last_activity = Clock::now();
};

struct HeaderListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListFree>;

Result<HeaderList> header_list(const std::vector<RequestHeader>& headers) {
    MORVANE_TRY_STATUS(check_request_headers(headers));
    HeaderList list;
    for (const auto& header : headers) {
        const std::string line = header.name + ": " + header.value;
        curl_slist* longer = curl_slist_append(list.get(), line.c_str());
        if (longer == nullptr) return make_error("not enough memory for the request headers");
        (void)list.release();
        list.reset(longer);
    }
    return list;
}

// Nothing may unwind through libcurl's C frames, so the callbacks turn every
// exception into a stored failure and tell libcurl to stop.
size_t on_header_line(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    size_t length = size * count;
    transfer.last_activity = Clock::now();
    try {
        if (transfer.head_delivered()) return length;  // trailers of a chunked body
        switch (transfer.add_head_line(std::string_view(data, length))) {
            case HeadState::Reading:
                return length;
            case HeadState::Redirect:
                // The redirect's own body is of no use: the transfer stops here.
                transfer.redirect_pending = true;
                return 0;
            case HeadState::Final:
                return transfer.deliver_head() ? length : 0;
        }
        return length;
    } catch (const std::exception& failure) {
        transfer.refuse(HttpFailurePhase::ReadBody, failure.what());
        return 0;
    }
}

size_t on_body_bytes(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    size_t length = size * count;
    transfer.last_activity = Clock::now();
    try {
        return transfer.take_body(std::string_view(data, length)) ? length : 0;
    } catch (const std::bad_alloc&) {
        transfer.refuse(HttpFailurePhase::ReadBody, "not enough memory to hold the response body");
        return 0;
    } catch (const std::exception& failure) {
        transfer.refuse(HttpFailurePhase::ReadBody, failure.what());
        return 0;
    }
}

// libcurl calls this about once a second whether bytes arrive or not, which is what
// tells a stalled transfer from a slow one and lets the watch stop a transfer that waits.
int on_transfer_tick(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& transfer = *static_cast<Transfer*>(user);
    try {
        const auto stall = transfer.rules.stall_timeout;
        if (stall.count() > 0 && Clock::now() - transfer.last_activity >= stall) {
            transfer.refuse(transfer.phase(), stalled_text(stall));
            return 1;
        }
        if (!transfer.rules.watch) return 0;
        auto verdict = transfer.rules.watch();
        if (verdict.ok()) return 0;
        transfer.refuse(transfer.phase(), verdict.error());
        return 1;
    } catch (const std::exception& failure) {
        transfer.refuse(transfer.phase(), failure.what());
        return 1;
    }
}

std::string describe(CURLcode code, const char* error_buffer) {
    if (error_buffer[0] != '\0') return error_buffer;
    return curl_easy_strerror(code);
}

long timeout_option(std::chrono::milliseconds timeout) {
    // libcurl reads 0 as "no limit"; a zero time-out must still be a limit.
    auto milliseconds = timeout.count();
    if (milliseconds <= 0) return 1;
    return milliseconds > LONG_MAX ? LONG_MAX : static_cast<long>(milliseconds);
}

Status set_options(CURL* handle, const Settings& settings, CURLSH* share) {
    CURLcode code = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
        if (code == CURLE_OK) code = curl_easy_setopt(handle, option, value);
    };
    set(CURLOPT_USERAGENT, kUserAgent);
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_NOSIGNAL, 1L);
    // A proxy's answer to CONNECT would otherwise read like the final response head.
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    set(CURLOPT_BUFFERSIZE, kReceiveBufferSize);
    if (!settings.tls_ca_file.empty()) {
        set(CURLOPT_CAINFO, settings.tls_ca_file.c_str());
        set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }
    if (share != nullptr) set(CURLOPT_SHARE, share);
    if (code != CURLE_OK) return make_error(curl_easy_strerror(code));
    return {};
}

}  // namespace

struct HttpClient::Impl {
    // Declared first, so given back only after the handle that used it is gone.
    ConnectionShare::Lease connections;
    CurlHandle handle;
    std::chrono::milliseconds timeout;
};

namespace {

Result<std::unique_ptr<HttpClient::Impl>> build_impl(std::chrono::milliseconds timeout,
                                                     const Settings& settings) {
    initialise_curl_once();
    auto impl = std::make_unique<HttpClient::Impl>(
        HttpClient::Impl{ConnectionShare::borrow(), CurlHandle(curl_easy_init()), timeout});
    if (!impl->handle) return make_error("Failed to create HTTP client: libcurl could not create a handle");
    auto options = set_options(impl->handle.get(), settings, impl->connections.share());
    if (!options.ok()) return make_error("Failed to create HTTP client: " + options.error());
    return impl;
}

}  // namespace

HttpClient::HttpClient(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
HttpClient::~HttpClient() = default;
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;

namespace {

// The time-out covers the whole request, redirects included: each hop gets what is left.
long remaining_milliseconds(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return timeout_option(left);
}

std::optional<HttpFailure> outcome(CURLcode code, Transfer& transfer) {
    if (code == CURLE_OK && !transfer.deliver_head()) return transfer.refusal();
    if (code == CURLE_OK) return std::nullopt;
    if (transfer.refusal()) return transfer.refusal();
    auto phase = transfer.head_delivered() ? HttpFailurePhase::ReadBody : HttpFailurePhase::Send;
    return HttpFailure{phase, describe(code, transfer.error_buffer)};
}

}  // namespace

std::optional<HttpFailure> HttpClient::stream(const std::string& url, BodySink& sink,
                                              const RequestRules& rules) {
    auto address = normalise_url(url);
    if (!address.ok()) return HttpFailure{HttpFailurePhase::Send, address.error()};
    std::string current = std::move(address).value();
    const auto deadline = Clock::now() + m_impl->timeout;
    CURL* handle = m_impl->handle.get();
    auto headers = header_list(rules.headers);
    if (!headers.ok()) return HttpFailure{HttpFailurePhase::Send, headers.error()};
    Transfer transfer{sink, rules};
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers->get());
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, on_transfer_tick);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header_line);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body_bytes);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, transfer.error_buffer);
    CURLcode code = CURLE_OK;
    for (long redirects = 0;; ++redirects) {
        transfer.redirect_pending = false;
        curl_easy_setopt(handle, CURLOPT_URL, current.c_str());
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, remaining_milliseconds(deadline));
        code = curl_easy_perform(handle);
        if (!transfer.redirect_pending) break;
        transfer.error_buffer[0] = '\0';
        if (redirects == kMaxRedirects) {
            transfer.refuse(HttpFailurePhase::Send,
                            "Maximum (" + std::to_string(kMaxRedirects) + ") redirects followed");
            break;
        }
        auto target = transfer.follow_redirect(current);
        if (!target) break;
        current = std::move(*target);
    }
    // The transfer dies with this call; the handle must not point into it afterwards.
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, static_cast<void*>(nullptr));
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, static_cast<void*>(nullptr));
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, static_cast<void*>(nullptr));
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 1L);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
    if (transfer.redirect_pending) return transfer.refusal();
    return outcome(code, transfer);
}

Result<HttpClient> new_http_client_with_timeout(std::chrono::milliseconds timeout, const Settings& settings) {
    auto impl = build_impl(timeout, settings);
    if (!impl.ok()) return std::move(impl).take_error();
    return HttpClient(std::move(impl).value());
}

}  // namespace morvane
