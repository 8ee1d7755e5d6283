/*
 * Performs GET requests through synchronous WinHTTP calls and pushes each answer into a
 * ResponseFeed, which holds the state of the response and any refusal. A client keeps a
 * process-wide session, a time-out and an optional trust file; each call to stream builds one
 * Exchange on the stack. The Exchange loops over aim, open, send and read_head until a head is
 * final, then pumps the body with read_body. One deadline, fixed when the Exchange is built,
 * covers every redirect and read. Failures inside the steps are stored in the feed first, so that
 * run can return them from there.
 */
#include <windows.h>
// winhttp.h and wincrypt.h need the types windows.h declares first.
#include <wincrypt.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <new>
#include <vector>

#include "core/text.h"
#include "core/version.h"
#include "platform/wide_text.h"
#include "updates/http_client.h"
#include "updates/response_feed.h"
#include "updates/web_address.h"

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

// HINTERNET is a plain void pointer, so unique_ptr<void> can own it. unique_ptr skips its deleter
// for null, which lets the result of a failed open be wrapped first and tested afterwards.
struct InternetClose {
    void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using Internet = std::unique_ptr<void, InternetClose>;

// Flag 0 closes the store without forcing it, so a certificate context still held elsewhere stays
// valid until its own release.
struct StoreClose {
    void operator()(HCERTSTORE store) const { CertCloseStore(store, 0); }
};
using CertStore = std::unique_ptr<void, StoreClose>;

struct CertificateFree {
    void operator()(PCCERT_CONTEXT certificate) const { CertFreeCertificateContext(certificate); }
};
using Certificate = std::unique_ptr<const CERT_CONTEXT, CertificateFree>;

struct ChainFree {
    void operator()(PCCERT_CHAIN_CONTEXT chain) const { CertFreeCertificateChain(chain); }
};
using Chain = std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainFree>;

// One WinHTTP session per trust for the whole process: WinHTTP keeps the open
// connections of a session and hands them to later requests to the same server, so
// the commands of a start-up share one connection per origin. A session only ever
// holds connections verified under its own trust: the system's store, or one test
// trust file.
HINTERNET session_for(const std::string& trust_file) {
    // The lock is held across both the lookup and the open, so two threads asking for the same
    // trust at once cannot open two sessions and split the connections between them.
    static std::mutex mutex;
    static std::map<std::string, HINTERNET> sessions;  // never closed: they live as long as the process
    std::lock_guard lock(mutex);
    auto found = sessions.find(trust_file);
    if (found != sessions.end()) return found->second;
    const std::wstring agent = widen(kUserAgent);
    // The system's proxy settings; systems before Windows 8.1 know only WinHTTP's own.
    HINTERNET session = WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0);
    // The older proxy mode is tried after any failure of the first open, not just after an
    // unsupported access type.
    if (session == nullptr)
        session = WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, 0);
    // A failed open is not remembered, so the next client created with the same trust tries again.
    // An empty file name is the key for the system's store.
    if (session != nullptr) sessions.emplace(trust_file, session);
    return session;
}

// The certificates of a PEM file, for a test that replaces the system's store.
std::optional<CertStore> load_trust_file(const std::string& file) {
    // Reading through istreambuf_iterator leaves the stream's state flags alone, so the test of
    // the stream further down catches a file that could not be opened, not the normal end of the
    // text.
    std::ifstream in(std::filesystem::path(widen(file)), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    CertStore store(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr));
    if (!in || !store) return std::nullopt;
    constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
    int added = 0;
    // Walks the PEM blocks one by one. A block that does not decode is skipped and the search
    // resumes one character past its BEGIN marker, so the certificates after it still load; a
    // BEGIN with no END after it stops the walk.
    for (size_t begin = text.find("-----BEGIN CERTIFICATE-----"); begin != std::string::npos;
         begin = text.find("-----BEGIN CERTIFICATE-----", begin + 1)) {
        const size_t end = text.find(kEnd, begin);
        if (end == std::string::npos) break;
        const std::string block = text.substr(begin, end + kEnd.size() - begin);
        // CryptStringToBinaryA is called twice: with no buffer it only reports the decoded size,
        // and the second call fills a vector of that size and writes the final length back into
        // size.
        DWORD size = 0;
        if (!CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER,
                                  nullptr, &size, nullptr, nullptr))
            continue;
        std::vector<BYTE> der(size);
        if (CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER,
                                 der.data(), &size, nullptr, nullptr) &&
            CertAddEncodedCertificateToStore(store.get(), X509_ASN_ENCODING, der.data(), size,
                                             CERT_STORE_ADD_ALWAYS, nullptr))
            ++added;
    }
    // A file without a single usable certificate counts as unreadable. An empty store would
    // otherwise look like a valid trust that matches nothing.
    if (added == 0) return std::nullopt;
    return store;
}

// Several flags can be set at once and the first match wins. With both CN_INVALID and INVALID_CA
// set, the text is about the host name.
std::string certificate_problem(DWORD flags, const std::string& host) {
    if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID)
        return "SSL: no alternative certificate subject name matches target host name '" + host + "'";
    if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID)
        return "SSL certificate problem: certificate has expired";
    if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED)
        return "SSL certificate problem: certificate revoked";
    if (flags & WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA)
        return "SSL certificate problem: unable to get local issuer certificate";
    return "SSL certificate problem: the server's certificate was not accepted";
}

// The system's own text for a WinHTTP error, which lives in WinHTTP's message table.
std::string winhttp_message(DWORD code) {
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in buffer, hence
    // the cast; the caller must release it with LocalFree, which accepts null. IGNORE_INSERTS is
    // needed because no arguments are passed for placeholders in the message.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                                            FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        GetModuleHandleW(L"winhttp.dll"), code, 0,
                                        reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = length > 0 && buffer != nullptr ? narrow(std::wstring_view(buffer, length)) : "";
    LocalFree(buffer);
    // System messages usually end in a line break, which must not reach the failure text. If
    // nothing is left, the number stands in, as in "WinHTTP error 12002".
    text = std::string(trim(text));
    return text.empty() ? "WinHTTP error " + std::to_string(code) : text;
}

// WinHTTP calls this while a request is running, and context is the address of the Exchange's
// m_secure_flags. The bits are added with OR, so several reports for one request accumulate until
// describe reads them.
void CALLBACK note_secure_failure(HINTERNET, DWORD_PTR context, DWORD status, LPVOID information,
                                  DWORD length) {
    if (status == WINHTTP_CALLBACK_STATUS_SECURE_FAILURE && context != 0 && information != nullptr &&
        length >= sizeof(DWORD))
        *reinterpret_cast<DWORD*>(context) |= *static_cast<const DWORD*>(information);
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
    // Borrowed from session_for and not closed here, since other clients with the same trust share
    // it.
    HINTERNET session = nullptr;
    std::chrono::milliseconds timeout{0};
    std::string trust_file;
    std::optional<CertStore> trust;  // the trust file's certificates, when one is set and readable
};

namespace {

// One request and the redirects it follows, within the client's time-out.
class Exchange {
public:
    Exchange(const HttpClient::Impl& client, BodySink& sink, const RequestRules& rules)
        : m_client(client),
          m_feed(sink, rules),
          m_started(Clock::now()),
          m_deadline(m_started + client.timeout) {}

    // Every failure, on whichever hop, ends the whole exchange. The address is normalised before
    // the first request and again after each redirect, because aim and open pass it to WinHTTP
    // without further escaping.
    std::optional<HttpFailure> run(const std::string& url) {
        auto address = normalise_url(url);
        if (!address.ok()) return HttpFailure{HttpFailurePhase::Send, address.error()};
        std::string current = std::move(address).value();
        for (int redirects = 0;; ++redirects) {
            if (auto failure = send(current)) return failure;
            auto head = read_head();
            // read_head returns no failure itself: it leaves the reason in the feed, and that is
            // what is handed on here.
            if (!head) return m_feed.refusal();
            if (*head == HeadState::Final) return read_body();
            // The counter is 0 for the first request, so the redirect answered to request 11
            // arrives with redirects at 10 and is refused: ten redirects are followed and at most
            // eleven requests are sent.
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
    // Stores the failure in the feed and returns what the feed then holds, so callers that return
    // the failure and callers that only signal one, such as read_head, report it in the same way.
    std::optional<HttpFailure> fail(HttpFailurePhase phase, std::string message) {
        m_feed.refuse(phase, std::move(message));
        return m_feed.refusal();
    }

    // The head of a redirect is not delivered, so a failure on a later hop still counts as Send;
    // ReadBody starts once the final head has gone to the sink.
    HttpFailurePhase phase() const {
        return m_feed.head_delivered() ? HttpFailurePhase::ReadBody : HttpFailurePhase::Send;
    }

    // Counted from the construction of the Exchange, so the figure in a message includes the time
    // spent on earlier redirects.
    long long elapsed_ms() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_started).count();
    }

    std::string timed_out() const {
        return "Operation timed out after " + std::to_string(elapsed_ms()) + " milliseconds with " +
               std::to_string(m_feed.received()) + " bytes received";
    }

    // What is left of the time-out, for each blocking step; zero when it has run out.
    int remaining_ms() const {
        // The cast drops fractions, so 0.9 ms left becomes 0 and counts as run out. The cap at
        // INT_MAX is needed because WinHttpSetTimeouts takes int values.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - Clock::now()).count();
        if (left <= 0) return 0;
        return static_cast<int>(std::min<long long>(left, INT_MAX));
    }

    // Must run after open, since it sets the limits on m_request, and again before each blocking
    // step, since the remaining time shrinks. WinHTTP reads a time-out of 0 as no limit, so a
    // spent deadline returns false and is never passed on.
    bool arm_timeouts() {
        const int left = remaining_ms();
        if (left == 0) return false;
        DWORD value = static_cast<DWORD>(left);
        WinHttpSetTimeouts(m_request.get(), left, left, left, left);
        WinHttpSetOption(m_request.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &value, sizeof value);
        return true;
    }

    std::string describe(DWORD code) const {
        switch (code) {
            case ERROR_WINHTTP_TIMEOUT:
                return timed_out();
            case ERROR_WINHTTP_NAME_NOT_RESOLVED:
                return "Could not resolve host: " + narrow(m_target.host);
            case ERROR_WINHTTP_CANNOT_CONNECT:
                return "Failed to connect to " + narrow(m_target.host) + " port " +
                       std::to_string(m_target.port) + " after " + std::to_string(elapsed_ms()) +
                       " ms: Couldn't connect to server";
            case ERROR_WINHTTP_SECURE_FAILURE:
            case ERROR_WINHTTP_SECURE_INVALID_CA:
            case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
            case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
            case ERROR_WINHTTP_SECURE_INVALID_CERT:
            case ERROR_WINHTTP_SECURE_CERT_REVOKED:
                // The general SECURE_FAILURE code does not say what was wrong; the callback's bits
                // do. The more specific codes add their own bit through flags_of, so the right
                // text appears even if the callback reported nothing.
                return certificate_problem(m_secure_flags | flags_of(code), narrow(m_target.host));
            default:
                return winhttp_message(code);
        }
    }

    static DWORD flags_of(DWORD code) {
        switch (code) {
            case ERROR_WINHTTP_SECURE_INVALID_CA:
                return WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA;
            case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
                return WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID;
            case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
                return WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID;
            case ERROR_WINHTTP_SECURE_CERT_REVOKED:
                return WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED;
            default:
                return 0;
        }
    }

    std::optional<HttpFailure> fail_with_last_error() {
        // Read before anything else, because a later system call could overwrite the thread's last
        // error.
        const DWORD code = GetLastError();
        return fail(phase(), describe(code));
    }

    // Splits the address into m_target, which open, describe and check_trust_file then use. The
    // scheme is checked first, so a redirect to an ftp address fails with its own message.
    std::optional<HttpFailure> aim(const std::string& address) {
        const std::string scheme = to_ascii_lower(address.substr(0, address.find(':')));
        if (scheme != "http" && scheme != "https")
            return fail(HttpFailurePhase::Send, "Protocol \"" + scheme + "\" not supported");
        const std::wstring wide = widen(address);
        URL_COMPONENTS parts{};
        parts.dwStructSize = sizeof parts;
        // A length of -1 with a null pointer asks WinHttpCrackUrl to point into the given text
        // instead of copying. The parts are therefore not null-terminated and stay valid only
        // while wide lives, so they are copied by length below.
        parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = static_cast<DWORD>(-1);
        if (!WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts))
            return fail(HttpFailurePhase::Send, "URL rejected: Malformed input to a URL function");
        m_target.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
        m_target.host.assign(parts.lpszHostName, parts.dwHostNameLength);
        m_target.port = parts.nPort;
        m_target.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
        m_target.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
        // The extra part holds the query and the fragment together. For /a?b=1#c the path is
        // joined to /a?b=1#c and cut to /a?b=1, as a fragment is not sent to a server.
        m_target.path = m_target.path.substr(0, m_target.path.find(L'#'));
        if (m_target.path.empty()) m_target.path = L"/";
        return std::nullopt;
    }

    std::optional<HttpFailure> open() {
        // On a redirect the old request has to be closed before the connection it belongs to is
        // replaced in the next line.
        m_request.reset();
        m_connection.reset(WinHttpConnect(m_client.session, m_target.host.c_str(), m_target.port, 0));
        if (!m_connection) return fail_with_last_error();
        // The address went out normalised already; WinHTTP must send it as it stands.
        const DWORD flags = (m_target.secure ? WINHTTP_FLAG_SECURE : 0) | WINHTTP_FLAG_ESCAPE_DISABLE |
                            WINHTTP_FLAG_ESCAPE_DISABLE_QUERY;
        m_request.reset(WinHttpOpenRequest(m_connection.get(), L"GET", m_target.path.c_str(), nullptr,
                                           WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
        if (!m_request) return fail_with_last_error();
        // With WinHTTP's own redirects off, a 3xx answer comes back as an ordinary head for the
        // feed to judge. Cookies are disabled because the session is shared, so one request cannot
        // leave state for another.
        DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
        DWORD features = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_AUTHENTICATION;
        DWORD_PTR context = reinterpret_cast<DWORD_PTR>(&m_secure_flags);
        // Cleared for every hop, so a certificate problem is described by what this request
        // reported alone.
        m_secure_flags = 0;
        if (!WinHttpSetOption(m_request.get(), WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never) ||
            !WinHttpSetOption(m_request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features) ||
            !WinHttpSetOption(m_request.get(), WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context))
            return fail_with_last_error();
        WinHttpSetStatusCallback(m_request.get(), note_secure_failure, WINHTTP_CALLBACK_FLAG_SECURE_FAILURE,
                                 0);
        if (!m_client.trust_file.empty()) {
            // The test's own authority is judged below, once the server has shown its
            // certificate; the name and the dates WinHTTP still checks itself.
            DWORD security = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
            WinHttpSetOption(m_request.get(), WINHTTP_OPTION_SECURITY_FLAGS, &security, sizeof security);
        }
        return std::nullopt;
    }

    // With a test trust file, the server's chain must end at one of its certificates.
    std::optional<HttpFailure> check_trust_file() {
        // Plain http has no certificate to judge, and without a trust file WinHTTP has already
        // checked the chain against the system's store.
        if (m_client.trust_file.empty() || !m_target.secure) return std::nullopt;
        const std::string refused = certificate_problem(WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA, "");
        // A trust file that could not be loaded fails every https request rather than falling back
        // to the system's store.
        if (!m_client.trust)
            return fail(HttpFailurePhase::Send, "error setting certificate file: " + m_client.trust_file);
        PCCERT_CONTEXT raw = nullptr;
        DWORD size = sizeof raw;
        if (!WinHttpQueryOption(m_request.get(), WINHTTP_OPTION_SERVER_CERT_CONTEXT, &raw, &size) || !raw)
            return fail(HttpFailurePhase::Send, refused);
        // The query hands over a certificate context that the caller must free, so it gets an
        // owner before anything can return.
        Certificate server(raw);
        HCERTSTORE trust = m_client.trust->get();
        CERT_CHAIN_PARA parameters{};
        parameters.cbSize = sizeof parameters;
        PCCERT_CHAIN_CONTEXT built = nullptr;
        // The trust store is passed as an additional place to look for issuers, which lets the
        // chain reach a root that the system does not know.
        if (!CertGetCertificateChain(nullptr, server.get(), nullptr, trust, &parameters, 0, nullptr, &built))
            return fail(HttpFailurePhase::Send, refused);
        Chain chain(built);
        const CERT_SIMPLE_CHAIN& simple = *chain->rgpChain[0];
        // The elements run from the server's certificate to the root, so in a chain of three the
        // root is element 2.
        const PCCERT_CONTEXT root = simple.rgpElement[simple.cElement - 1]->pCertContext;
        Certificate anchor(
            CertFindCertificateInStore(trust, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, root, nullptr));
        // An untrusted root is expected here, because the system does not know the file's
        // authority; the anchor lookup replaces that verdict by requiring the root itself to be in
        // the file. The revocation bits are dropped as no revocation check was requested. Any
        // other error, such as a bad signature, still refuses the server.
        const DWORD errors = chain->TrustStatus.dwErrorStatus &
                             ~(CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_REVOCATION_STATUS_UNKNOWN |
                               CERT_TRUST_IS_OFFLINE_REVOCATION);
        if (!anchor || errors != 0) return fail(HttpFailurePhase::Send, refused);
        return std::nullopt;
    }

    std::optional<HttpFailure> send(const std::string& address) {
        if (auto failure = aim(address)) return failure;
        if (auto failure = open()) return failure;
        if (!arm_timeouts()) return fail(HttpFailurePhase::Send, timed_out());
        if (!WinHttpSendRequest(m_request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0,
                                0, 0))
            return fail_with_last_error();
        // The certificate is available once the request has been sent, and checking it before
        // WinHttpReceiveResponse keeps an answer from a refused server out of the feed.
        if (auto failure = check_trust_file()) return failure;
        if (!arm_timeouts()) return fail(HttpFailurePhase::Send, timed_out());
        if (!WinHttpReceiveResponse(m_request.get(), nullptr)) return fail_with_last_error();
        return std::nullopt;
    }

    // Reads the response head into the feed: Final or Redirect, nothing on a failure.
    std::optional<HeadState> read_head() {
        DWORD size = 0;
        // This call is meant to fail: without a buffer it only stores the needed size, in bytes,
        // which is why the lengths below are divided by sizeof(wchar_t).
        WinHttpQueryHeaders(m_request.get(), WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                            nullptr, &size, WINHTTP_NO_HEADER_INDEX);
        std::wstring raw(size / sizeof(wchar_t) + 1, L'\0');
        if (!WinHttpQueryHeaders(m_request.get(), WINHTTP_QUERY_RAW_HEADERS_CRLF,
                                 WINHTTP_HEADER_NAME_BY_INDEX, raw.data(), &size, WINHTTP_NO_HEADER_INDEX)) {
            fail_with_last_error();
            return std::nullopt;
        }
        // On success size no longer counts the terminating null, so this cuts the spare characters
        // off the end.
        raw.resize(size / sizeof(wchar_t));
        const std::string text = narrow(raw);
        HeadState state = HeadState::Reading;
        for (size_t start = 0; start < text.size() && state == HeadState::Reading;) {
            const size_t end = text.find('\n', start);
            // The line goes in without its line feed but with any carriage return. When no line
            // feed is left, end is npos and substr clips the count to the rest of the text.
            state = m_feed.add_head_line(std::string_view(text).substr(start, end - start));
            start = end == std::string::npos ? text.size() : end + 1;
        }
        // The block may end without the blank line that closes a head, so an empty line is
        // supplied.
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
        // Each round waits for data, reads at most one buffer and hands it on. If 600000 bytes are
        // available, 524288 are read now and the rest in a later round. Zero available bytes marks
        // the end of the body.
        for (;;) {
            if (!arm_timeouts()) return fail(HttpFailurePhase::ReadBody, timed_out());
            DWORD available = 0;
            if (!WinHttpQueryDataAvailable(m_request.get(), &available)) return fail_with_last_error();
            if (available == 0) break;
            DWORD got = 0;
            if (!WinHttpReadData(m_request.get(), buffer.data(), std::min(available, kReadSize), &got))
                return fail_with_last_error();
            if (got == 0) break;
            if (auto refused = take(std::string_view(buffer.data(), got))) return refused;
            // Time the sink spends on the bytes counts too, so a slow sink can use up the limit
            // even on the last piece.
            if (remaining_ms() == 0) return fail(HttpFailurePhase::ReadBody, timed_out());
        }
        // An early close can look like a normal end, so the count is compared with the stated
        // length: 400 bytes received of 1000 fails with 600 remaining. Without a stated length
        // there is nothing to compare.
        const auto& stated = m_feed.head().content_length;
        if (stated && m_feed.received() < *stated)
            return fail(HttpFailurePhase::ReadBody, "transfer closed with " +
                                                        std::to_string(*stated - m_feed.received()) +
                                                        " bytes remaining to read");
        return std::nullopt;
    }

    // Turns exceptions thrown while the bytes are consumed into a ReadBody failure, so they do not
    // escape through stream.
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
    ResponseFeed m_feed;
    // Must stay declared before m_deadline, whose initialiser reads it; members are initialised in
    // order of declaration.
    Clock::time_point m_started;
    Clock::time_point m_deadline;
    Target m_target;
    // WinHTTP holds this member's address while the request is open, so the Exchange must not
    // move, and m_request must stay declared after it so that it is closed first.
    DWORD m_secure_flags = 0;
    // Declared in this order so the request is closed before its connection.
    Internet m_connection;
    Internet m_request;
};

}  // namespace

HttpClient::HttpClient(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
// Defined here because destroying the unique_ptr needs the complete Impl, which only this source
// file can see.
HttpClient::~HttpClient() = default;
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;

// The time-out starts afresh with each call. A client that has been moved from has no Impl and
// must not be used here.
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
    // A load failure is not reported at this point; the client is still created, and
    // check_trust_file reports it at the first https request.
    if (!impl->trust_file.empty()) impl->trust = load_trust_file(impl->trust_file);
    return HttpClient(std::move(impl));
}

}  // namespace morvane
