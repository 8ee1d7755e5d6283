#include "net/http_client.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#include <winhttp.h>
#endif

#include <atomic>
#include <thread>

#include "core/version.h"
#include "net/http_status.h"
#include "support/net_support.h"
#include "support/raw_server.h"
#include "support/test_server.h"

namespace morvane::testing {
namespace {

using namespace std::chrono_literals;

HttpResponse get_ok(HttpClient& client, const std::string& url) {
    auto answer = client.get(url);
    if (auto* failure = std::get_if<HttpFailure>(&answer))
        ADD_FAILURE() << "request failed: " << failure->message;
    return std::holds_alternative<HttpResponse>(answer) ? std::get<HttpResponse>(answer) : HttpResponse{};
}

HttpFailure get_failure(HttpClient& client, const std::string& url) {
    auto answer = client.get(url);
    if (std::holds_alternative<HttpResponse>(answer)) {
        ADD_FAILURE() << "request succeeded with status " << std::get<HttpResponse>(answer).head.status;
        return {HttpFailurePhase::Send, ""};
    }
    return std::get<HttpFailure>(answer);
}

TEST(ReasonPhrase, IsTheStandardPhraseNotTheServers) {
    struct Case {
        long status;
        std::string_view phrase;
    } cases[] = {
        {200, "OK"},
        {302, "Found"},
        {404, "Not Found"},
        {418, "I'm a teapot"},
        {500, "Internal Server Error"},
        {503, "Service Unavailable"},
        {299, "<unknown status code>"},
        {599, "<unknown status code>"},
        {0, "<unknown status code>"},
    };
    for (const Case& c : cases) EXPECT_EQ(standard_reason_phrase(c.status), c.phrase) << c.status;
}

TEST(HttpClient, ReportsStatusPhraseTypeAndBodyOfEveryStatus) {
    TestServer server;
    struct Case {
        int status;
        std::string reason;
    } cases[] = {{200, "OK"},
                 {204, "No Content"},
                 {404, "Not Found"},
                 {500, "Internal Server Error"},
                 {599, "<unknown status code>"}};
    for (const Case& c : cases) {
        std::string body = c.status == 204 ? "" : "status " + std::to_string(c.status);
        server.serve("/s" + std::to_string(c.status),
                     Reply{.status = c.status, .body = body, .content_type = "text/x-test"});
        auto client = test_client();
        HttpResponse response = get_ok(client, server.url("/s" + std::to_string(c.status)));
        EXPECT_EQ(response.head.status, c.status);
        EXPECT_EQ(response.head.reason_phrase, c.reason);
        EXPECT_EQ(response.body, body);
        if (c.status != 204) {
            EXPECT_EQ(response.head.content_type, "text/x-test");
        }
    }
}

TEST(HttpClient, SendsTheLauncherUserAgent) {
    TestServer server;
    server.serve_text("/ua", "x");
    auto client = test_client();
    get_ok(client, server.url("/ua"));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].header("User-Agent"), std::string("MorvaneLauncher/") + kLauncherVersion);
}

TEST(HttpClient, StatesTheLengthOnlyWhenTheResponseDoes) {
    TestServer server;
    std::string body(300000, 'b');
    server.serve("/stated", Reply{.body = body});
    server.serve("/chunked", Reply{.body = body, .length = BodyLength::Chunked});
    server.serve("/until-close", Reply{.body = body, .length = BodyLength::UntilClose});
    server.serve("/empty", Reply{});
    struct Case {
        std::string path;
        std::optional<std::uint64_t> length;
        std::size_t size;
    } cases[] = {{"/stated", 300000, 300000},
                 {"/chunked", std::nullopt, 300000},
                 {"/until-close", std::nullopt, 300000},
                 {"/empty", 0, 0}};
    for (const Case& c : cases) {
        auto client = test_client();
        HttpResponse response = get_ok(client, server.url(c.path));
        EXPECT_EQ(response.head.content_length, c.length) << c.path;
        EXPECT_EQ(response.body.size(), c.size) << c.path;
    }
}

TEST(HttpClient, FollowsTenRedirectsButNotEleven) {
    TestServer server;
    server.serve_text("/final", "arrived");
    std::string ten = server.redirect_chain("/ten", 10, "/final");
    std::string eleven = server.redirect_chain("/eleven", 11, "/final");
    auto client = test_client();

    HttpResponse response = get_ok(client, server.url(ten));
    EXPECT_EQ(response.head.status, 200);
    EXPECT_EQ(response.body, "arrived");

    HttpFailure failure = get_failure(client, server.url(eleven));
    EXPECT_EQ(failure.phase, HttpFailurePhase::Send);
    EXPECT_NE(failure.message.find("redirect"), std::string::npos) << failure.message;
    EXPECT_EQ(server.count("/eleven/11"), 1u);
    EXPECT_EQ(server.count("/final"), 1u);
}

TEST(HttpClient, AnUnfollowableRedirectIsTheFinalAnswer) {
    TestServer server;
    server.serve("/no-location", Reply{.status = 302, .body = "nowhere to go"});
    auto client = test_client();
    HttpResponse response = get_ok(client, server.url("/no-location"));
    EXPECT_EQ(response.head.status, 302);
    EXPECT_EQ(response.body, "nowhere to go");
}

// The time-out covers the whole request: a slow head fails before the response
// arrives, a slow body while it is read.
TEST(HttpClient, TimeOutPhaseDependsOnWhetherTheHeadArrived) {
    TestServer server;
    server.serve("/slow-head", Reply{.body = "late", .head_delay = 5s});
    server.serve("/slow-body", Reply{.body = std::string(10, 'x'), .chunk_delay = 150ms, .chunk_size = 1});
    auto client = client_with_timeout(400ms);

    HttpFailure head = get_failure(client, server.url("/slow-head"));
    EXPECT_EQ(head.phase, HttpFailurePhase::Send);
    EXPECT_NE(head.message.find("timed out"), std::string::npos) << head.message;

    HttpFailure body = get_failure(client, server.url("/slow-body"));
    EXPECT_EQ(body.phase, HttpFailurePhase::ReadBody);
    EXPECT_NE(body.message.find("timed out"), std::string::npos) << body.message;
}

TEST(HttpClient, AConnectionCutMidBodyFailsWhileReading) {
    TestServer server;
    server.serve("/cut", Reply{.body = std::string(1000, 'x'), .stated_length = 4000});
    auto client = test_client();
    HttpFailure failure = get_failure(client, server.url("/cut"));
    EXPECT_EQ(failure.phase, HttpFailurePhase::ReadBody);
    EXPECT_FALSE(failure.message.empty());
}

#ifdef _WIN32
// Whether this system's WinHTTP can be asked to refuse a body cut before its end.
bool winhttp_requires_stream_end() {
    HINTERNET session = WinHttpOpen(L"probe", WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, 0);
    HINTERNET connection = WinHttpConnect(session, L"127.0.0.1", 1, 0);
    HINTERNET request = WinHttpOpenRequest(connection, L"GET", L"/", nullptr, nullptr, nullptr, 0);
    BOOL on = TRUE;
    const bool known = WinHttpSetOption(request, 160, &on, sizeof on) != 0;
    for (HINTERNET handle : {request, connection, session}) WinHttpCloseHandle(handle);
    return known;
}
#endif

// A chunked body is whole only with its last, empty chunk: one whose connection closes
// before it, or whose framing does not read, fails while reading, never arrives short.
TEST(HttpClient, ACutOrMisframedChunkedBodyFailsWhileReading) {
#ifdef _WIN32
    if (!winhttp_requires_stream_end())
        GTEST_SKIP()
            << "this WinHTTP (Wine's, or Windows before 10 2004) takes a cut chunked body for a whole one";
#endif
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
    struct Case {
        const char* what;
        std::string body;
    };
    const Case cases[] = {
        {"closed mid body", "5\r\n{\"a\":\r\n"},
        {"a chunk size that is no number", "zz\r\n{\"a\":1}\r\n0\r\n\r\n"},
        {"a chunk size larger than the data", "100\r\n{\"a\":1}\r\n0\r\n\r\n"},
    };
    auto client = test_client();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawServer raw(head + c.body);
        HttpFailure failure = get_failure(client, raw.url("/config"));
        EXPECT_EQ(failure.phase, HttpFailurePhase::ReadBody);
        EXPECT_FALSE(failure.message.empty());
    }
}

TEST(HttpClient, NothingListeningFailsBeforeTheHead) {
    int port = 0;
    {
        TestServer closed;
        port = closed.port();
    }
    auto client = test_client();
    HttpFailure failure = get_failure(client, "http://127.0.0.1:" + std::to_string(port) + "/x");
    EXPECT_EQ(failure.phase, HttpFailurePhase::Send);
}

TEST(HttpClient, VerifiesTheServerCertificate) {
    TestServer server(Tls::On);
    server.serve_text("/secure", "trusted");

    auto trusting = test_client(settings_for(server.origin(), server.ca_file()));
    EXPECT_EQ(get_ok(trusting, server.url("/secure")).body, "trusted");

    // Without the test authority the certificate is unknown and must be refused.
    auto stranger = test_client();
    HttpFailure failure = get_failure(stranger, server.url("/secure"));
    EXPECT_EQ(failure.phase, HttpFailurePhase::Send);
    EXPECT_NE(failure.message.find("certificate"), std::string::npos) << failure.message;

    // A certificate for 127.0.0.1 does not vouch for another name of the same host.
    TestServer other(Tls::On);
    other.serve_text("/secure", "x");
    auto wrong_authority = test_client(settings_for(other.origin(), server.ca_file()));
    EXPECT_EQ(get_failure(wrong_authority, other.url("/secure")).phase, HttpFailurePhase::Send);
}

TEST(HttpClient, RefusesSchemesOtherThanHttp) {
    auto client = test_client();
    HttpFailure failure = get_failure(client, "file:///etc/hostname");
    EXPECT_EQ(failure.phase, HttpFailurePhase::Send);
}

TEST(HttpClient, ASinkRefusalStopsTheTransferWithItsText) {
    TestServer server;
    server.serve("/big", Reply{.body = std::string(1 << 20, 'x')});
    class Refusing : public BodySink {
    public:
        Status on_head(const HttpResponseHead&) override { return {}; }
        Status on_chunk(std::string_view) override { return make_error("enough"); }
    } refusing;
    auto client = test_client();
    auto failure = client.stream(server.url("/big"), refusing, RequestRules{});
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->phase, HttpFailurePhase::ReadBody);
    EXPECT_EQ(failure->message, "enough");
}

// Small documents are read into memory whole, so one that passes the ceiling, or
// announces that it will, is refused at once instead of being held until the time-out.
TEST(HttpClient, RefusesDocumentsPastTheCeiling) {
    constexpr std::size_t kCeiling = std::size_t{8} << 20;
    TestServer server;
    EndlessBody endless(server, "/endless");
    server.serve("/announced", Reply{.body = "{}", .stated_length = kCeiling + 1});
    server.serve("/at-ceiling", Reply{.body = std::string(kCeiling, 'a'), .length = BodyLength::Chunked});
    server.serve("/past-ceiling",
                 Reply{.body = std::string(kCeiling + 1, 'a'), .length = BodyLength::UntilClose});
    auto client = test_client();

    EXPECT_EQ(get_ok(client, server.url("/at-ceiling")).body.size(), kCeiling);
    for (const char* path : {"/endless", "/announced", "/past-ceiling"}) {
        auto started = std::chrono::steady_clock::now();
        HttpFailure failure = get_failure(client, server.url(path));
        EXPECT_EQ(failure.phase, HttpFailurePhase::ReadBody) << path;
        EXPECT_EQ(failure.message, "Response body exceeds the limit of 8 MiB") << path;
        EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << path;
    }
    // The client hung up right after the ceiling; what else was sent sat in socket buffers.
    EXPECT_LT(endless.written(), std::size_t{64} << 20);
}

// While refusing, the sink never holds more than the ceiling: the transfer stops in
// the piece that would pass it. Bodies right at the ceiling still arrive whole.
TEST(HttpClient, AStreamStopsInThePieceThatPassesItsCeiling) {
    TestServer server;
    EndlessBody endless(server, "/endless");
    server.serve("/exact", Reply{.body = std::string(100000, 'x'), .length = BodyLength::Chunked});
    class Counting : public BodySink {
    public:
        Status on_head(const HttpResponseHead&) override { return {}; }
        Status on_chunk(std::string_view bytes) override {
            received += bytes.size();
            return {};
        }
        std::uint64_t received = 0;
    };
    struct Case {
        std::string path;
        std::uint64_t limit;
        std::string failure;  // empty: the whole body arrives
    } cases[] = {
        {"/endless", std::uint64_t{1} << 20, "Response body exceeds the limit of 1 MiB"},
        {"/endless", 100000, "Response body exceeds the limit of 100000 bytes"},
        {"/exact", 100000, ""},
        {"/exact", 99999, "Response body exceeds the limit of 99999 bytes"},
    };
    auto client = test_client();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " within " + std::to_string(c.limit));
        Counting counting;
        auto failure = client.stream(server.url(c.path), counting, RequestRules{.body_limit = c.limit});
        EXPECT_LE(counting.received, c.limit);
        if (c.failure.empty()) {
            EXPECT_FALSE(failure) << failure->message;
            EXPECT_EQ(counting.received, c.limit);
            continue;
        }
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->phase, HttpFailurePhase::ReadBody);
        EXPECT_EQ(failure->message, c.failure);
    }
}

// A chain that has reached https never continues over http, wherever it started.
TEST(HttpClient, ARedirectNeverLeadsFromHttpsToHttp) {
    TestServer plain;
    TestServer secure(Tls::On);
    plain.serve_text("/landing", "plain");
    secure.serve_text("/landing", "secure");
    secure.redirect("/down", plain.url("/landing"));
    secure.redirect("/across", "/landing", 301);
    plain.redirect("/up", secure.url("/landing"), 307);
    plain.redirect("/up-then-down", secure.url("/down"));
    auto client = test_client(settings_for(secure.origin(), secure.ca_file()));
    struct Case {
        std::string url;
        std::string body;  // empty: refused
    } cases[] = {
        {plain.url("/up"), "secure"},
        {secure.url("/across"), "secure"},
        {secure.url("/down"), ""},
        {plain.url("/up-then-down"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        if (!c.body.empty()) {
            EXPECT_EQ(get_ok(client, c.url).body, c.body);
            continue;
        }
        HttpFailure failure = get_failure(client, c.url);
        EXPECT_EQ(failure.phase, HttpFailurePhase::Send);
        EXPECT_EQ(failure.message,
                  "Refused to follow a redirect from https to http: " + plain.url("/landing"));
    }
    EXPECT_EQ(plain.count("/landing"), 0u);
}

// The address judged is the very address requested next. A Location is read as HTTP
// libraries read it (white space of every kind stripped, an empty one passed over), and
// one that cannot be resolved is refused rather than left to the transport to make sense of.
TEST(HttpClient, ARedirectIsJudgedOnTheAddressItLeadsTo) {
    TestServer plain;
    TestServer secure(Tls::On);
    plain.serve_text("/landing", "plain");
    const std::string landing = plain.url("/landing");
    const std::string to_http = "Refused to follow a redirect from https to http: " + landing;
    struct Case {
        std::vector<std::string> locations;
        std::string failure;
    } cases[] = {
        {{"\v" + landing}, to_http},
        {{"\f" + landing}, to_http},
        {{landing + "\v"}, to_http},
        {{"\r\v " + landing + " \f"}, to_http},
        {{"", landing}, to_http},
        {{"\v", landing}, to_http},
        {{"http://[::1"}, "Refused to follow a redirect to an unreadable address: http://[::1"},
    };
    auto client = test_client(settings_for(secure.origin(), secure.ca_file()));
    for (size_t index = 0; index < std::size(cases); ++index) {
        const Case& c = cases[index];
        const std::string path = "/case-" + std::to_string(index);
        secure.handle(path, [locations = c.locations](const httplib::Request&, httplib::Response& response) {
            response.status = 302;
            for (const auto& location : locations) response.headers.emplace("Location", location);
        });
        SCOPED_TRACE(path);
        HttpFailure failure = get_failure(client, secure.url(path));
        EXPECT_EQ(failure.phase, HttpFailurePhase::Send);
        EXPECT_EQ(failure.message, c.failure);
    }
    EXPECT_EQ(plain.count("/landing"), 0u);
}

// A status line with more than one blank after the version is still a redirect, and the
// rules a request carries judge where it leads before anything goes there.
TEST(HttpClient, AnOddlySpacedRedirectIsJudgedToo) {
    TestServer elsewhere;
    elsewhere.serve_text("/evil", "evil");
    const std::string target = elsewhere.url("/evil");
    const std::string answers[] = {
        "HTTP/1.1  302 Found\r\nLocation: " + target + "\r\nContent-Length: 0\r\n\r\n",
        "HTTP/1.1   301 Moved\r\nLocation:\v" + target + "\r\nContent-Length: 0\r\n\r\n",
    };
    const RequestRules rules{kDocumentBodyLimit, [&](const std::string& address) -> Status {
                                 return make_error("not allowed: " + address);
                             }};
    auto client = test_client();
    for (const std::string& answer : answers) {
        RawServer raw(answer);
        class Ignoring : public BodySink {
        public:
            Status on_head(const HttpResponseHead&) override { return {}; }
            Status on_chunk(std::string_view) override { return {}; }
        } ignoring;
        SCOPED_TRACE(answer);
        auto failure = client.stream(raw.url("/start"), ignoring, rules);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->phase, HttpFailurePhase::Send);
#ifdef _WIN32
        // WinHTTP refuses such a status line outright, which keeps the request here as well.
        EXPECT_FALSE(failure->message.empty());
#else
        EXPECT_EQ(failure->message, "not allowed: " + target);
#endif
        EXPECT_EQ(raw.request_lines(), std::vector<std::string>{"GET /start HTTP/1.1"});
    }
    EXPECT_EQ(elsewhere.count("/evil"), 0u);
}

}  // namespace
}  // namespace morvane::testing

namespace morvane::testing {
namespace {

// Collects what a streamed request brought: its head, and how many body bytes.
class HeadRecorder : public BodySink {
public:
    Status on_head(const HttpResponseHead& head) override {
        m_head = head;
        return {};
    }
    Status on_chunk(std::string_view bytes) override {
        m_body.append(bytes);
        return {};
    }
    HttpResponseHead m_head;
    std::string m_body;
};

TEST(HttpClient, SendsRequestHeadersAndReadsTheValidatorsAndTheSpan) {
    TestServer server;
    const std::string body = "0123456789abcdefghij";
    server.serve("/file",
                 Reply{.body = body,
                       .headers = {{"ETag", "W/\"v1\""}, {"Last-Modified", "Sun, 03 Jan 2027 10:00:00 GMT"}},
                       .ranges = Ranges::Served});
    server.redirect("/moved", "/file");
    auto client = test_client();
    HeadRecorder recorder;
    const RequestRules rules{.headers = {{"Range", byte_range_from(15)}, {"If-Range", "W/\"v1\""}}};
    auto failure = client.stream(server.url("/moved"), recorder, rules);
    ASSERT_FALSE(failure) << failure->message;

    // Sent on the first request and again on the redirect it followed.
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& request : requests) EXPECT_EQ(request.header("Range"), "bytes=15-") << request.path;
    EXPECT_EQ(requests[1].header("If-Range"), "W/\"v1\"");
    EXPECT_EQ(recorder.m_head.status, 206);
    EXPECT_EQ(recorder.m_head.etag, "W/\"v1\"");
    EXPECT_EQ(recorder.m_head.last_modified, "Sun, 03 Jan 2027 10:00:00 GMT");
    ASSERT_TRUE(recorder.m_head.content_range);
    EXPECT_EQ(recorder.m_head.content_range->first, 15u);
    EXPECT_EQ(recorder.m_head.content_range->last, 19u);
    EXPECT_EQ(recorder.m_head.content_range->complete_length, 20u);
    EXPECT_EQ(recorder.m_body, "fghij");

    // The same client sends none of them with the next request.
    HeadRecorder plain;
    ASSERT_FALSE(client.stream(server.url("/file"), plain, RequestRules{}));
    EXPECT_EQ(server.requests().back().header("Range"), "");
    EXPECT_EQ(plain.m_head.status, 200);
    EXPECT_FALSE(plain.m_head.content_range);
}

TEST(HttpClient, ReadsOnlyWellFormedSatisfiedSpans) {
    struct Case {
        std::string value;
        std::optional<ContentRange> expected;
    };
    const Case cases[] = {
        {"bytes 100-199/1000", ContentRange{100, 199, 1000}},
        {"BYTES 0-0/*", ContentRange{0, 0, std::nullopt}},
        {"bytes */1000", std::nullopt},
        {"items 1-2/3", std::nullopt},
        {"bytes 5-3/10", std::nullopt},
        {"bytes 0-9/5", std::nullopt},
        {"bytes 1-x/10", std::nullopt},
    };
    for (const auto& c : cases) {
        RawServer server("HTTP/1.1 206 Partial Content\r\nContent-Range: " + c.value +
                         "\r\nContent-Length: 1\r\n\r\nx");
        auto client = test_client();
        HeadRecorder recorder;
        ASSERT_FALSE(client.stream(server.url("/"), recorder, RequestRules{})) << c.value;
        const auto& range = recorder.m_head.content_range;
        ASSERT_EQ(range.has_value(), c.expected.has_value()) << c.value;
        if (!range) continue;
        EXPECT_EQ(range->first, c.expected->first) << c.value;
        EXPECT_EQ(range->last, c.expected->last) << c.value;
        EXPECT_EQ(range->complete_length, c.expected->complete_length) << c.value;
    }
}

TEST(HttpClient, RefusesHeadersThatCouldSplitTheRequest) {
    TestServer server;
    server.serve_text("/file", "x");
    auto client = test_client();
    const RequestHeader malformed[] = {{"Range", "bytes=0-\r\nX-Evil: 1"}, {"Bad Name", "1"}, {"", "1"}};
    for (const auto& header : malformed) {
        HeadRecorder recorder;
        auto failure = client.stream(server.url("/file"), recorder, RequestRules{.headers = {header}});
        ASSERT_TRUE(failure) << header.name;
        EXPECT_EQ(failure->phase, HttpFailurePhase::Send);
        EXPECT_EQ(failure->message, "Refused to send the request header " + header.name);
    }
    EXPECT_EQ(server.requests().size(), 0u);
}

// A stall ends the request after the stall time, in the phase it happened in, long
// before the whole-request time-out would.
TEST(HttpClient, AStallFailsAfterTheStallTimeNotTheTimeOut) {
    TestServer server;
    server.serve("/silent-head", Reply{.body = "late", .head_delay = 20s});
    server.serve("/stalled-body",
                 Reply{.body = std::string(3 * 1024, 'x'), .chunk_delay = 20s, .chunk_size = 1024});
    server.serve("/slow-body", Reply{.body = std::string(8, 'x'), .chunk_delay = 300ms, .chunk_size = 1});
    auto client = client_with_timeout(15s);
    const RequestRules rules{.stall_timeout = 1500ms};
    struct Case {
        std::string path;
        HttpFailurePhase phase;
    };
    for (const Case& c :
         {Case{"/silent-head", HttpFailurePhase::Send}, Case{"/stalled-body", HttpFailurePhase::ReadBody}}) {
        HeadRecorder recorder;
        const auto started = std::chrono::steady_clock::now();
        auto failure = client.stream(server.url(c.path), recorder, rules);
        const auto took = std::chrono::steady_clock::now() - started;
        ASSERT_TRUE(failure) << c.path;
        EXPECT_EQ(failure->phase, c.phase) << c.path;
        EXPECT_EQ(failure->message, "Transfer stalled: no data received for 1500 milliseconds") << c.path;
        EXPECT_LT(took, 8s) << c.path;
    }
    // Slow but never silent for the stall time: it completes.
    HeadRecorder slow;
    EXPECT_FALSE(client.stream(server.url("/slow-body"), slow, rules));
    EXPECT_EQ(slow.m_body, std::string(8, 'x'));
}

TEST(HttpClient, TheWatchStopsARequestWhileItRuns) {
    TestServer server;
    // Slow enough to run for half a minute, never silent for long: only the watch ends it.
    server.serve("/slow-body", Reply{.body = std::string(150, 'x'), .chunk_delay = 200ms, .chunk_size = 1});
    auto client = client_with_timeout(60s);
    std::atomic<bool> stop{false};
    const RequestRules rules{.watch = [&]() -> Status {
        if (stop) return make_error("Download cancelled");
        return {};
    }};
    std::thread stopper([&] {
        std::this_thread::sleep_for(500ms);
        stop = true;
    });
    HeadRecorder recorder;
    const auto started = std::chrono::steady_clock::now();
    auto failure = client.stream(server.url("/slow-body"), recorder, rules);
    stopper.join();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->phase, HttpFailurePhase::ReadBody);
    EXPECT_EQ(failure->message, "Download cancelled");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_LT(recorder.m_body.size(), 150u);
}

}  // namespace
}  // namespace morvane::testing
