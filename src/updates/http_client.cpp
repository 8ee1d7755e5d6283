#include "updates/http_client.h"

#include <curl/curl.h>

#include <climits>
#include <mutex>
#include <new>

#include "core/text.h"
#include "core/version.h"
#include "updates/connection_share.h"
#include "updates/http_head.h"
#include "updates/response_buffer.h"
#include "updates/web_address.h"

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

bool starts_with_scheme(std::string_view address, std::string_view scheme) {
    return to_ascii_lower(address.substr(0, scheme.size())) == scheme;
}

std::string describe_size(std::uint64_t bytes) {
    constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
    constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
    if (bytes != 0 && bytes % kGiB == 0) return std::to_string(bytes / kGiB) + " GiB";
    if (bytes != 0 && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
    return std::to_string(bytes) + " bytes";
}

// One request in flight: the sink it feeds, the head being parsed, the bytes taken
// so far and why the launcher stopped it, if it did.
struct Transfer {
    Transfer(CURL* curl, BodySink& body_sink, const RequestRules& request_rules)
        : handle(curl), sink(body_sink), rules(request_rules) {}

    CURL* handle;
    BodySink& sink;
    const RequestRules& rules;
    HeadParser head;
    bool head_delivered = false;
    std::uint64_t received = 0;
    std::optional<HttpFailure> refusal;
    char error_buffer[CURL_ERROR_SIZE] = {};

    // Hands the final head to the sink once; answers false when it is refused.
    bool deliver_head() {
        if (head_delivered) return true;
        head_delivered = true;
        if (!accept(sink.on_head(head.head()))) return false;
        const auto& announced = head.head().content_length;
        if (announced && *announced > rules.body_limit) return refuse_body();
        return true;
    }

    // The check happens before the sink sees the piece, so nothing past the limit is
    // ever held.
    bool take_body(std::string_view bytes) {
        if (!deliver_head()) return false;
        if (bytes.size() > rules.body_limit - received) return refuse_body();
        received += bytes.size();
        return accept(sink.on_chunk(bytes));
    }

    bool allow_redirect() {
        const char* current = nullptr;
        curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &current);
        auto target = resolve_redirect(current, head.location());
        // An address libcurl cannot resolve either ends the transfer with its own error.
        if (!target) return true;
        if (starts_with_scheme(current, "https:") && starts_with_scheme(*target, "http:"))
            return refuse(HttpFailurePhase::Send,
                          "Refused to follow a redirect from https to http: " + *target);
        if (!rules.redirect_check) return true;
        auto verdict = rules.redirect_check(*target);
        return verdict.ok() || refuse(HttpFailurePhase::Send, verdict.error());
    }

    bool accept(const Status& status) {
        return status.ok() || refuse(HttpFailurePhase::ReadBody, status.error());
    }

    bool refuse_body() {
        return refuse(HttpFailurePhase::ReadBody,
                      "Response body exceeds the limit of " + describe_size(rules.body_limit));
    }

    bool refuse(HttpFailurePhase phase, std::string message) {
        refusal = HttpFailure{phase, std::move(message)};
        return false;
    }
};

// Nothing may unwind through libcurl's C frames, so the callbacks turn every
// exception into a stored failure and tell libcurl to stop.
size_t on_header_line(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    size_t length = size * count;
    try {
        if (transfer.head_delivered) return length;  // trailers of a chunked body
        switch (transfer.head.add_line(std::string_view(data, length))) {
            case HeadState::Reading:
                return length;
            case HeadState::Redirect:
                return transfer.allow_redirect() ? length : 0;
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

Status set_options(CURL* handle, std::chrono::milliseconds timeout, const Settings& settings, CURLSH* share) {
    CURLcode code = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
        if (code == CURLE_OK) code = curl_easy_setopt(handle, option, value);
    };
    set(CURLOPT_USERAGENT, kUserAgent);
    set(CURLOPT_TIMEOUT_MS, timeout_option(timeout));
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, kMaxRedirects);
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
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
};

namespace {

Result<std::unique_ptr<HttpClient::Impl>> build_impl(std::chrono::milliseconds timeout,
                                                     const Settings& settings) {
    initialise_curl_once();
    auto impl = std::make_unique<HttpClient::Impl>(
        HttpClient::Impl{ConnectionShare::borrow(), CurlHandle(curl_easy_init())});
    if (!impl->handle) return make_error("Failed to create HTTP client: libcurl could not create a handle");
    auto options = set_options(impl->handle.get(), timeout, settings, impl->connections.share());
    if (!options.ok()) return make_error("Failed to create HTTP client: " + options.error());
    return impl;
}

}  // namespace

HttpClient::HttpClient(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
HttpClient::~HttpClient() = default;
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;

std::optional<HttpFailure> HttpClient::stream(const std::string& url, BodySink& sink,
                                              const RequestRules& rules) {
    auto address = normalise_url(url);
    if (!address.ok()) return HttpFailure{HttpFailurePhase::Send, address.error()};
    CURL* handle = m_impl->handle.get();
    Transfer transfer{handle, sink, rules};
    curl_easy_setopt(handle, CURLOPT_URL, address->c_str());
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header_line);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body_bytes);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, transfer.error_buffer);
    CURLcode code = curl_easy_perform(handle);
    // The transfer dies with this call; the handle must not point into it afterwards.
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, static_cast<void*>(nullptr));
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, static_cast<void*>(nullptr));

    if (code == CURLE_OK && !transfer.deliver_head()) return transfer.refusal;
    if (code == CURLE_OK) return std::nullopt;
    if (transfer.refusal) return transfer.refusal;
    auto phase = transfer.head_delivered ? HttpFailurePhase::ReadBody : HttpFailurePhase::Send;
    return HttpFailure{phase, describe(code, transfer.error_buffer)};
}

std::variant<HttpResponse, HttpFailure> HttpClient::get(const std::string& url) {
    class Collect : public BodySink {
    public:
        Status on_head(const HttpResponseHead& head) override {
            m_response.head = head;
            // A larger announcement is refused right after this; nothing is reserved for it.
            if (head.content_length.value_or(0) <= kDocumentBodyLimit)
                reserve_for_body(m_response.body, head.content_length);
            return {};
        }
        Status on_chunk(std::string_view bytes) override { return append_body(m_response.body, bytes); }
        HttpResponse m_response;
    };
    Collect collect;
    if (auto failure = stream(url, collect, RequestRules{})) return std::move(*failure);
    return std::move(collect.m_response);
}

Result<HttpClient> new_http_client(std::uint64_t timeout_seconds, const Settings& settings) {
    constexpr std::uint64_t kLongestSeconds = std::chrono::milliseconds::max().count() / 1000;
    auto seconds = timeout_seconds > kLongestSeconds ? kLongestSeconds : timeout_seconds;
    return new_http_client_with_timeout(std::chrono::milliseconds(seconds * 1000), settings);
}

Result<HttpClient> new_http_client_with_timeout(std::chrono::milliseconds timeout, const Settings& settings) {
    auto impl = build_impl(timeout, settings);
    if (!impl.ok()) return std::move(impl).take_error();
    return HttpClient(std::move(impl).value());
}

}  // namespace morvane
