#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace morvane::testing {

// How the body's end is told to the client.
enum class BodyLength {
    Stated,      // Content-Length header
    Chunked,     // chunked transfer encoding, no length
    UntilClose,  // neither: the server closes the connection after the last byte
};

enum class Ranges { Ignored, Served };

// One scripted answer. The defaults give "200, body as application/octet-stream,
// with Content-Length".
struct Reply {
    int status = 200;
    std::string body;
    std::string content_type = "application/octet-stream";
    BodyLength length = BodyLength::Stated;
    std::vector<std::pair<std::string, std::string>> headers;  // extra headers, e.g. Location

    // Slow servers: a pause before the status line, and a pause before each piece of
    // the body (written in pieces of chunk_size bytes).
    std::chrono::milliseconds head_delay{0};
    std::chrono::milliseconds chunk_delay{0};
    std::size_t chunk_size = 64 * 1024;

    // With BodyLength::Stated: announce this Content-Length instead of the body's
    // size. When it is larger, the server sends the body and then cuts the
    // connection, which is how a connection lost mid-body looks to the client.
    std::optional<std::uint64_t> stated_length;

    // Served: a request for "Range: bytes=N-" gets 206 with the rest of the body (for
    // "bytes=N-M", bytes N to M) and its Content-Range, unless its If-Range names neither
    // this reply's ETag nor its Last-Modified (from `headers`), which gets the whole body,
    // as a web server answers; "bytes=A-B,C-D" gets a multipart/byteranges body.
    Ranges ranges = Ranges::Ignored;
};

// What befalls one answer of a flaky file: after `after` bytes of its body the server
// cuts the connection, or pauses for `stall` (cut short when the server stops) and
// then sends the rest.
struct Fault {
    enum class Kind { Cut, Stall };
    std::uint64_t after = 0;
    Kind kind = Kind::Cut;
    std::chrono::milliseconds stall{0};
};

// A file on a bad connection: the answers to its requests meet the faults in turn (a
// request past the list meets none). It serves "Range: bytes=N-" with 206 while the
// request's If-Range still names its ETag, as web servers do, unless ranges are Ignored.
struct FlakyFile {
    std::string body;
    std::string etag = "\"v1\"";  // empty: none sent
    std::vector<std::optional<Fault>> faults;
    Ranges ranges = Ranges::Served;
};

// What the server saw of one request.
struct SeenRequest {
    std::string method;
    std::string path;  // without the query
    std::multimap<std::string, std::string> headers;
    int client_port = 0;  // tells the connections apart: one port per connection

    std::string header(const std::string& name) const;  // first value, "" when absent
};

enum class Tls { Off, On };

// Whether the server closes each connection after one request, or keeps it open for
// more (up to 100, closing it after 2 seconds without one).
enum class Connections { OnePerRequest, KeepAlive };

// A website on 127.0.0.1 that a test scripts route by route. It binds a free port
// and serves from a background thread as soon as it is constructed; the destructor
// stops it, cutting short any scripted pauses. Paths are matched exactly (without
// the query); an unscripted path answers 404 "Not Found". Routes may be added or
// replaced at any time, also while requests run.
//
//     TestServer server;
//     server.serve("/manifest.json", {.body = R"({"a":1})", .content_type = "application/json"});
//     auto url = server.url("/manifest.json");   // "http://127.0.0.1:PORT/manifest.json"
//     ... EXPECT_EQ(server.paths(), std::vector<std::string>{"/manifest.json"});
//
// With Tls::On the server speaks HTTPS with a certificate for 127.0.0.1 and
// "localhost" issued by a throw-away CA made at construction; point
// Settings::tls_ca_file at ca_file() so the client trusts it.
class TestServer {
public:
    // A port of 0 is any free one; a program whose website is built in needs its own.
    explicit TestServer(Tls tls = Tls::Off, Connections connections = Connections::OnePerRequest,
                        int port = 0);
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    std::string origin() const;  // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT"
    std::string url(const std::string& path) const { return origin() + path; }
    int port() const { return m_port; }
    const std::string& ca_file() const { return m_ca_file; }  // empty with Tls::Off

    void serve(const std::string& path, Reply reply);
    // Shorthands of serve().
    void serve_text(const std::string& path, std::string body, std::string content_type = "text/plain");
    void serve_status(const std::string& path, int status, std::string body = {});
    // Each path answers its body with status 200.
    void serve_files(const std::map<std::string, std::string>& files,
                     const std::string& content_type = "application/octet-stream");
    // Every path under url_prefix ("/download/") answers the file of the same
    // relative name under folder, read when requested; missing files answer 404.
    void serve_folder(const std::string& url_prefix, const std::filesystem::path& folder);
    // Answers the file's bytes with their length stated, read from the disk as they are
    // sent: a body too large to hold in memory.
    void serve_file(const std::string& path, const std::filesystem::path& file);
    // Answers `status` with Location: target (a path on this server or a full URL).
    void redirect(const std::string& path, const std::string& target, int status = 302);
    // Builds prefix/1 -> prefix/2 -> ... -> target, `hops` redirects in all, and
    // answers the first path (prefix + "/1").
    std::string redirect_chain(const std::string& prefix, int hops, const std::string& target);
    // Serves the flaky file at the path (replacing what was there, and starting its
    // faults over); answers a count of the body bytes it has sent for it so far.
    std::shared_ptr<std::atomic<std::uint64_t>> serve_flaky(const std::string& path, FlakyFile file);
    // Escape hatch: full control over one path.
    void handle(const std::string& path,
                std::function<void(const httplib::Request&, httplib::Response&)> handler);

    // The requests seen so far, in arrival order.
    std::vector<SeenRequest> requests() const;
    std::vector<std::string> paths() const;
    std::size_t count(const std::string& path) const;
    // How many connections brought the requests seen so far.
    std::size_t connections() const;
    // How many TLS handshakes resumed an earlier session (0 with Tls::Off).
    std::size_t resumed_tls_sessions() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
    int m_port = 0;
    Tls m_tls;
    std::string m_ca_file;
};

}  // namespace morvane::testing
