#include <windows.h>
// winhttp.h and wincrypt.h need the types windows.h declares first.
#include <wincrypt.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <map>
#include <mutex>
#include <new>
#include <vector>

#include "core/text.h"
#include "core/version.h"
#include "net/http_client.h"
#include "net/response_feed.h"
#include "net/server_certificate_winhttp.h"
#include "net/web_address.h"
#include "platform/pem_certificates_windows.h"
#include "platform/wide_text.h"

// The HTTP client over WinHTTP, with the system's TLS and certificate store. Redirects
// are followed here rather than by WinHTTP, so that each one is judged as the libcurl
// client judges it, and failures are worded as that client words them, so the page
// shows the same texts on every system.
namespace morvane {
namespace {

using Clock = std::chrono::steady_clock;
using platform::narrow;
using platform::widen;

constexpr int kMaxRedirects = 10;
// Large reads for large downloads, as the libcurl client does.
constexpr DWORD kReadSize = DWORD{512} * 1024;

struct InternetClose {
    void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using Internet = std::unique_ptr<void, InternetClose>;

struct CertificateFree {
    void operator()(PCCERT_CONTEXT certificate) const { CertFreeCertificateContext(certificate); }
};
using Certificate = std::unique_ptr<const CERT_CONTEXT, CertificateFree>;

// One WinHTTP session per trust for the whole process: WinHTTP keeps the open
// connections of a session and hands them to later requests to the same server, so
// the commands of a start-up share one connection per origin. A session only ever
// holds connections verified under its own trust: the system's store, or one test
// trust file.
HINTERNET session_for(const std::string& trust_file) {
    static std::mutex mutex;
    static std::map<std::string, HINTERNET> sessions;  // never closed: they live as long as the process
    std::lock_guard lock(mutex);
    auto found = sessions.find(trust_file);
    if (found != sessions.end()) return found->second;
    const std::wstring agent = widen(kUserAgent);
    // The system's proxy settings; systems before Windows 8.1 know only WinHTTP's own.
    HINTERNET session = WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0);
    if (session == nullptr)
        session = WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, 0);
    if (session != nullptr) sessions.emplace(trust_file, session);
    return session;
}

// The system's own text for a WinHTTP error, which lives in WinHTTP's message table.
std::string winhttp_message(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                                            FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        GetModuleHandleW(L"winhttp.dll"), code, 0,
                                        reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = length > 0 && buffer != nullptr ? narrow(std::wstring_view(buffer, length)) : "";
    LocalFree(buffer);
    text = std::string(trim(text));
    return text.empty() ? "WinHTTP error " + std::to_string(code) : text;
}

// Where one request goes, as WinHTTP takes it apart.
struct Target {
    bool secure = false;
    std::wstring host;
    INTERNET_PORT port = 0;
    std::wstring path;  // with the query, without the fragment
};

}  // namespace

struct HttpClient::Impl {
    HINTERNET session = nullptr;
    std::chrono::milliseconds timeout{0};
    std::string trust_file;
    std::optional<platform::CertStore> trust;  // the trust file's certificates, when one is set and readable
};

namespace {

// One request and the redirects it follows, within the client's time-out.
// Without it WinHTTP takes a body whose connection closed before its last chunk, or
// before its stated length, for a whole one, as libcurl never does. Windows 10 2004 and
// later know the option; older systems and Wine refuse it, and their WinHTTP gives no
// other sign of a cut chunked body, so there the body stands as it arrived.
bool require_stream_end(HINTERNET request) {
    constexpr DWORD kRequireStreamEnd = 160;  // WINHTTP_OPTION_REQUIRE_STREAM_END
    BOOL on = TRUE;
    return WinHttpSetOption(request, kRequireStreamEnd, &on, sizeof on) != 0;
}

class Exchange {
public:
    Exchange(const HttpClient::Impl& client, BodySink& sink, const RequestRules& rules)
        : m_client(client),
          m_rules(rules),
          m_feed(sink, rules),
          m_started(Clock::now()),
          m_deadline(m_started + client.timeout) {}

    std::optional<HttpFailure> run(const std::string& url) {
        if (auto checked = check_request_headers(m_rules.headers); !checked.ok())
            return HttpFailure{HttpFailurePhase::Send, checked.error()};
        m_extra_headers = extra_headers(m_rules.headers);
        auto address = normalise_url(url);
        if (!address.ok()) return HttpFailure{HttpFailurePhase::Send, address.error()};
        std::string current = std::move(address).value();
        for (int redirects = 0;; ++redirects) {
            if (auto failure = send(current)) return failure;
            auto head = read_head();
            if (!head) return m_feed.refusal();
            if (*head == HeadState::Final) return read_body();
            if (redirects == kMaxRedirects)
                return HttpFailure{HttpFailurePhase::Send,
                                   "Maximum (" + std::to_string(kMaxRedirects) + ") redirects followed"};
            auto target = m_feed.follow_redirect(current);
            if (!target) return m_feed.refusal();
            auto next = normalise_url(*target);
            if (!next.ok()) return HttpFailure{HttpFailurePhase::Send, next.error()};
            current = std::move(next).value();
        }
    }

private:
    static std::wstring extra_headers(const std::vector<RequestHeader>& headers) {
        std::wstring lines;
        for (const auto& header : headers) lines += widen(header.name + ": " + header.value + "\r\n");
        return lines;
    }

    std::optional<HttpFailure> fail(HttpFailurePhase phase, std::string message) {
        m_feed.refuse(phase, std::move(message));
        return m_feed.refusal();
    }

    HttpFailurePhase phase() const {
        return m_feed.head_delivered() ? HttpFailurePhase::ReadBody : HttpFailurePhase::Send;
    }

    long long elapsed_ms() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_started).count();
    }

    std::string timed_out() const {
        return "Operation timed out after " + std::to_string(elapsed_ms()) + " milliseconds with " +
               std::to_string(m_feed.received()) + " bytes received";
    }

    // What is left of the time-out, for each blocking step; zero when it has run out.
    int remaining_ms() const {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - Clock::now()).count();
        if (left <= 0) return 0;
        return static_cast<int>(std::min<long long>(left, INT_MAX));
    }

    // Each blocking step may wait the stall time at most: WinHTTP has no hook that runs
    // while a synchronous call waits, so its own time-out is what notices the stall.
    bool arm_timeouts() {
        const int left = remaining_ms();
        if (left == 0) return false;
        const auto stall = m_rules.stall_timeout.count();
        m_stall_bound = stall > 0 && stall < left;
        const int wait = m_stall_bound ? static_cast<int>(stall) : left;
        DWORD value = static_cast<DWORD>(wait);
        WinHttpSetTimeouts(m_request.get(), wait, wait, wait, wait);
        WinHttpSetOption(m_request.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &value, sizeof value);
        return true;
    }

    std::string describe(DWORD code) const {
        switch (code) {
            case ERROR_WINHTTP_TIMEOUT:
            // Wine's WinHTTP passes on the socket's own time-out while a body is read.
            case WSAETIMEDOUT:
                return m_stall_bound ? stalled_text(m_rules.stall_timeout) : timed_out();
            case ERROR_WINHTTP_NAME_NOT_RESOLVED:
                return "Could not resolve host: " + narrow(m_target.host);
            case ERROR_WINHTTP_CANNOT_CONNECT:
                return "Failed to connect to " + narrow(m_target.host) + " port " +
                       std::to_string(m_target.port) + " after " + std::to_string(elapsed_ms()) +
                       " ms: Couldn't connect to server";
            case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
                return "SSL connect error: An error occurred in the secure channel support";
            case ERROR_WINHTTP_SECURE_FAILURE:
                return "SSL connect error: " + winhttp_message(code);
            default:
                return winhttp_message(code);
        }
    }

    std::optional<HttpFailure> fail_with_last_error() {
        const DWORD code = GetLastError();
        return fail(phase(), describe(code));
    }

    std::optional<HttpFailure> aim(const std::string& address) {
        const std::string scheme = to_ascii_lower(address.substr(0, address.find(':')));
        if (scheme != "http" && scheme != "https")
            return fail(HttpFailurePhase::Send, "Protocol \"" + scheme + "\" not supported");
        const std::wstring wide = widen(address);
        URL_COMPONENTS parts{};
        parts.dwStructSize = sizeof parts;
        parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = static_cast<DWORD>(-1);
        if (!WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts))
            return fail(HttpFailurePhase::Send, "URL rejected: Malformed input to a URL function");
        m_target.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
        m_target.host.assign(parts.lpszHostName, parts.dwHostNameLength);
        m_target.port = parts.nPort;
        m_target.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
        m_target.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
        m_target.path = m_target.path.substr(0, m_target.path.find(L'#'));
        if (m_target.path.empty()) m_target.path = L"/";
        return std::nullopt;
    }

    std::optional<HttpFailure> open() {
        m_request.reset();
        m_connection.reset(WinHttpConnect(m_client.session, m_target.host.c_str(), m_target.port, 0));
        if (!m_connection) return fail_with_last_error();
        // The address went out normalised already; WinHTTP must send it as it stands.
        const DWORD flags = (m_target.secure ? WINHTTP_FLAG_SECURE : 0) | WINHTTP_FLAG_ESCAPE_DISABLE |
                            WINHTTP_FLAG_ESCAPE_DISABLE_QUERY;
        m_request.reset(WinHttpOpenRequest(m_connection.get(), L"GET", m_target.path.c_str(), nullptr,
                                           WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
        if (!m_request) return fail_with_last_error();
        DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
        DWORD features = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_AUTHENTICATION;
        if (!WinHttpSetOption(m_request.get(), WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never) ||
            !WinHttpSetOption(m_request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features))
            return fail_with_last_error();
        require_stream_end(m_request.get());
        m_judged = false;
        m_certificate_refusal.reset();
        DWORD_PTR context = reinterpret_cast<DWORD_PTR>(this);
        if (m_target.secure &&
            (!WinHttpSetOption(m_request.get(), WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context) ||
             WinHttpSetStatusCallback(m_request.get(), before_sending, WINHTTP_CALLBACK_FLAG_SEND_REQUEST,
                                      0) == WINHTTP_INVALID_STATUS_CALLBACK))
            return fail_with_last_error();
        if (m_target.secure) {
            // The certificate is judged below, by the launcher itself: WinHTTP would end
            // every refusal in one secure-channel error without its reason, and not every
            // system's WinHTTP matches an address against the certificate's names.
            DWORD security = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_CN_INVALID |
                             SECURITY_FLAG_IGNORE_CERT_DATE_INVALID | SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE;
            if (!WinHttpSetOption(m_request.get(), WINHTTP_OPTION_SECURITY_FLAGS, &security, sizeof security))
                return fail_with_last_error();
        }
        return std::nullopt;
    }

    // WinHTTP reports here that the handshake is done and the request is about to go:
    // the certificate is judged now, so a server the launcher does not trust is never
    // asked anything, and closing the request stops the sending.
    static void CALLBACK before_sending(HINTERNET request, DWORD_PTR context, DWORD status, LPVOID, DWORD) {
        if (status != WINHTTP_CALLBACK_STATUS_SENDING_REQUEST || context == 0) return;
        auto& exchange = *reinterpret_cast<Exchange*>(context);
        if (exchange.m_judged) return;
        exchange.m_judged = true;
        exchange.m_certificate_refusal = exchange.judge_certificate();
        if (exchange.m_certificate_refusal && exchange.m_request.get() == request)
            WinHttpCloseHandle(exchange.m_request.release());
    }

    std::optional<std::string> judge_certificate() {
        if (!m_client.trust_file.empty() && !m_client.trust)
            return "error setting certificate file: " + m_client.trust_file;
        PCCERT_CONTEXT raw = nullptr;
        DWORD size = sizeof raw;
        if (!WinHttpQueryOption(m_request.get(), WINHTTP_OPTION_SERVER_CERT_CONTEXT, &raw, &size) || !raw)
            return "SSL certificate problem: certificate verify failed";
        Certificate server(raw);
        return certificate_refusal(server.get(), narrow(m_target.host),
                                   m_client.trust ? m_client.trust->get() : nullptr);
    }

    // The judgement, made before sending when WinHTTP told of it, else made now, once
    // the request is out and before anything of the response is read.
    std::optional<HttpFailure> check_server_certificate() {
        if (!m_target.secure) return std::nullopt;
        if (!m_judged) {
            m_judged = true;
            m_certificate_refusal = judge_certificate();
        }
        if (m_certificate_refusal) return fail(HttpFailurePhase::Send, *m_certificate_refusal);
        return std::nullopt;
    }

    std::optional<HttpFailure> send(const std::string& address) {
        if (auto failure = aim(address)) return failure;
        if (auto failure = open()) return failure;
        if (!arm_timeouts()) return fail(HttpFailurePhase::Send, timed_out());
        if (auto failure = ask_watch()) return failure;
        const bool sent = m_extra_headers.empty()
                              ? WinHttpSendRequest(m_request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                                   WINHTTP_NO_REQUEST_DATA, 0, 0, 0)
                              : WinHttpSendRequest(m_request.get(), m_extra_headers.c_str(),
                                                   static_cast<DWORD>(m_extra_headers.size()),
                                                   WINHTTP_NO_REQUEST_DATA, 0, 0, 0);
        const DWORD error = sent ? ERROR_SUCCESS : GetLastError();
        if (auto failure = check_server_certificate()) return failure;
        if (!sent) return fail(phase(), describe(error));
        if (!arm_timeouts()) return fail(HttpFailurePhase::Send, timed_out());
        if (!WinHttpReceiveResponse(m_request.get(), nullptr)) return fail_with_last_error();
        return std::nullopt;
    }

    // Reads the response head into the feed: Final or Redirect, nothing on a failure.
    std::optional<HeadState> read_head() {
        DWORD size = 0;
        WinHttpQueryHeaders(m_request.get(), WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                            nullptr, &size, WINHTTP_NO_HEADER_INDEX);
        std::wstring raw(size / sizeof(wchar_t) + 1, L'\0');
        if (!WinHttpQueryHeaders(m_request.get(), WINHTTP_QUERY_RAW_HEADERS_CRLF,
                                 WINHTTP_HEADER_NAME_BY_INDEX, raw.data(), &size, WINHTTP_NO_HEADER_INDEX)) {
            fail_with_last_error();
            return std::nullopt;
        }
        raw.resize(size / sizeof(wchar_t));
        const std::string text = narrow(raw);
        HeadState state = HeadState::Reading;
        for (size_t start = 0; start < text.size() && state == HeadState::Reading;) {
            const size_t end = text.find('\n', start);
            state = m_feed.add_head_line(std::string_view(text).substr(start, end - start));
            start = end == std::string::npos ? text.size() : end + 1;
        }
        if (state == HeadState::Reading) state = m_feed.add_head_line("");
        // An interim answer that ended the head: nothing final came.
        if (state == HeadState::Reading) {
            fail(HttpFailurePhase::Send, "Weird server reply");
            return std::nullopt;
        }
        return state;
    }

    std::optional<HttpFailure> read_body() {
        if (!m_feed.deliver_head()) return m_feed.refusal();
        std::vector<char> buffer;
        try {
            buffer.resize(kReadSize);
        } catch (const std::bad_alloc&) {
            return fail(HttpFailurePhase::ReadBody, "not enough memory to hold the response body");
        }
        for (;;) {
            if (auto failure = ask_watch()) return failure;
            if (!arm_timeouts()) return fail(HttpFailurePhase::ReadBody, timed_out());
            // Asking first keeps each read to what is there, so progress is told as it
            // arrives. Wine's WinHTTP fails the question on a chunked body that ends at
            // once; the read then tells whether anything was wrong. A time-out is final:
            // reading a request that timed out crashes Wine's WinHTTP.
            DWORD available = 0;
            if (!WinHttpQueryDataAvailable(m_request.get(), &available)) {
                const DWORD code = GetLastError();
                if (code == ERROR_WINHTTP_TIMEOUT || code == WSAETIMEDOUT)
                    return fail(HttpFailurePhase::ReadBody, describe(code));
                available = kReadSize;
            }
            if (available == 0) break;
            DWORD got = 0;
            if (!WinHttpReadData(m_request.get(), buffer.data(), std::min(available, kReadSize), &got))
                return fail_with_last_error();
            if (got == 0) break;
            if (auto refused = take(std::string_view(buffer.data(), got))) return refused;
            if (remaining_ms() == 0) return fail(HttpFailurePhase::ReadBody, timed_out());
        }
        const auto& stated = m_feed.head().content_length;
        if (stated && m_feed.received() < *stated)
            return fail(HttpFailurePhase::ReadBody, "transfer closed with " +
                                                        std::to_string(*stated - m_feed.received()) +
                                                        " bytes remaining to read");
        return std::nullopt;
    }

    std::optional<HttpFailure> ask_watch() {
        if (!m_rules.watch) return std::nullopt;
        auto verdict = m_rules.watch();
        if (verdict.ok()) return std::nullopt;
        return fail(phase(), verdict.error());
    }

    std::optional<HttpFailure> take(std::string_view bytes) {
        try {
            if (!m_feed.take_body(bytes)) return m_feed.refusal();
        } catch (const std::bad_alloc&) {
            return fail(HttpFailurePhase::ReadBody, "not enough memory to hold the response body");
        } catch (const std::exception& failure) {
            return fail(HttpFailurePhase::ReadBody, failure.what());
        }
        return std::nullopt;
    }

    const HttpClient::Impl& m_client;
    const RequestRules& m_rules;
    std::wstring m_extra_headers;
    bool m_stall_bound = false;  // whether the armed time-outs are the stall time
    ResponseFeed m_feed;
    Clock::time_point m_started;
    Clock::time_point m_deadline;
    Target m_target;
    bool m_judged = false;  // whether this request's server certificate was judged
    std::optional<std::string> m_certificate_refusal;
    // Declared in this order so the request is closed before its connection.
    Internet m_connection;
    Internet m_request;
};

}  // namespace

HttpClient::HttpClient(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
HttpClient::~HttpClient() = default;
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;

std::optional<HttpFailure> HttpClient::stream(const std::string& url, BodySink& sink,
                                              const RequestRules& rules) {
    Exchange exchange(*m_impl, sink, rules);
    return exchange.run(url);
}

Result<HttpClient> new_http_client_with_timeout(std::chrono::milliseconds timeout, const Settings& settings) {
    auto impl = std::make_unique<HttpClient::Impl>();
    impl->session = session_for(settings.tls_ca_file);
    if (impl->session == nullptr)
        return make_error("Failed to create HTTP client: " + winhttp_message(GetLastError()));
    // A zero time-out must still be a limit.
    impl->timeout = std::max(timeout, std::chrono::milliseconds(1));
    impl->trust_file = settings.tls_ca_file;
    if (!impl->trust_file.empty()) impl->trust = platform::load_pem_certificates(impl->trust_file);
    return HttpClient(std::move(impl));
}

}  // namespace morvane
