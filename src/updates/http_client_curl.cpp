#include <curl/curl.h>

#include <climits>
#include <mutex>
#include <new>

#include "core/version.h"
#include "updates/connection_share_curl.h"
#include "updates/http_client.h"
#include "updates/response_feed.h"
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

// One request in flight: what ResponseFeed keeps, and the libcurl handle that carries it.
struct Transfer : ResponseFeed {
    Transfer(CURL* curl, BodySink& body_sink, const RequestRules& request_rules)
        : ResponseFeed(body_sink, request_rules), handle(curl) {}

    CURL* handle;
    char error_buffer[CURL_ERROR_SIZE] = {};

    bool allow_redirect() {
        const char* current = nullptr;
        curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &current);
        // An address libcurl cannot resolve ends the transfer with libcurl's own error.
        return current == nullptr || follow_redirect(current).has_value();
    }
};

// Nothing may unwind through libcurl's C frames, so the callbacks turn every
// exception into a stored failure and tell libcurl to stop.
size_t on_header_line(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    size_t length = size * count;
    try {
        if (transfer.head_delivered()) return length;  // trailers of a chunked body
        switch (transfer.add_head_line(std::string_view(data, length))) {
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

    if (code == CURLE_OK && !transfer.deliver_head()) return transfer.refusal();
    if (code == CURLE_OK) return std::nullopt;
    if (transfer.refusal()) return transfer.refusal();
    auto phase = transfer.head_delivered() ? HttpFailurePhase::ReadBody : HttpFailurePhase::Send;
    return HttpFailure{phase, describe(code, transfer.error_buffer)};
}

Result<HttpClient> new_http_client_with_timeout(std::chrono::milliseconds timeout, const Settings& settings) {
    auto impl = build_impl(timeout, settings);
    if (!impl.ok()) return std::move(impl).take_error();
    return HttpClient(std::move(impl).value());
}

}  // namespace morvane
