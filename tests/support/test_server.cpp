/*
 * Runs an HTTP or HTTPS website inside a test process, with scripted answers, delays, lost
 * connections and byte ranges. The constructor binds the port and starts a listening thread; the
 * catch-all GET handler hands a request to dispatch, which records it, then tries the exact route,
 * then the served folders, and otherwise answers 404. Replies given to serve() pass through
 * requested_span and answer_reply. Test and request threads share State, whose mutex guards
 * routes, folders, recorded requests and the stopping flag. Teardown sets that flag first, so that
 * sleeping answers wake before the listening thread is joined.
 */
#include "support/test_server.h"

#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/test_certificates.h"

namespace morvane::testing {

using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

// TestServer holds this through a shared_ptr, while the route handlers hold weak_ptrs: State owns
// both the routes and the server with its handlers, so a strong reference in a handler would form
// a cycle and State would never be freed. The server and the thread are set up by the constructor
// and used without the mutex.
struct TestServer::State {
    std::unique_ptr<httplib::Server> server;
    std::thread thread;

    mutable std::mutex mutex;
    std::condition_variable stopping_changed;
    bool stopping = false;
    std::map<std::string, Handler> routes;
    std::vector<std::pair<std::string, std::filesystem::path>> folders;
    std::vector<SeenRequest> seen;

    // Sleeps, but wakes early when the server stops; answers false then.
    bool pause(std::chrono::milliseconds delay) {
        // The wait gives the mutex up while it sleeps, so other requests go on meanwhile. wait_for
        // answers the predicate's last value: a delay that runs its full length gives true here,
        // and a server already stopping gives false without sleeping.
        std::unique_lock lock(mutex);
        return !stopping_changed.wait_for(lock, delay, [&] { return stopping; });
    }

    // Takes the mutex itself, as pause does, so a caller must not hold it: std::mutex is not
    // recursive.
    bool is_stopping() const {
        std::lock_guard lock(mutex);
        return stopping;
    }
};

namespace {

// The copy is built before the lock is taken, so the mutex is held just for the push. That push
// settles the order in which requests() lists concurrent requests.
void record(TestServer::State& state, const httplib::Request& request) {
    SeenRequest seen{request.method, request.path, {}, request.remote_port};
    for (const auto& [name, value] : request.headers) seen.headers.emplace(name, value);
    std::lock_guard lock(state.mutex);
    state.seen.push_back(std::move(seen));
}

void answer_not_found(httplib::Response& response) {
    response.status = 404;
    response.set_content("Not Found", "text/plain");
}

// Nothing means the file could not be opened; an empty file is an empty string, which folder_file
// still counts as found.
std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Finds the file for a path under one of the served folders; never leaves the folder.
std::optional<std::string> folder_file(const TestServer::State& state, const std::string& path) {
    // Two dots anywhere refuse the path, even inside a name such as "a..b", and the request then
    // ends in a 404.
    if (path.find("..") != std::string::npos) return std::nullopt;
    std::vector<std::pair<std::string, std::filesystem::path>> folders;
    {
        // The list is copied so that the disk is read without the mutex, and a slow read holds up
        // no other request.
        std::lock_guard lock(state.mutex);
        folders = state.folders;
    }
    // Folders are tried in the order they were added. With the prefix "/download/", the path
    // "/download/a/b.bin" looks for "a/b.bin" under the folder; when that is missing, the search
    // goes on to the next folder with a matching prefix.
    for (const auto& [prefix, folder] : folders) {
        if (path.rfind(prefix, 0) != 0) continue;
        if (auto bytes = read_whole_file(folder / path.substr(prefix.size()))) return bytes;
    }
    return std::nullopt;
}

// Recording comes first, so requests that end in a 404 are counted too. The state is passed as a
// shared_ptr because a body provider keeps it beyond this call: the library asks for the body
// after the handler has returned.
void dispatch(const std::shared_ptr<TestServer::State>& state, const httplib::Request& request,
              httplib::Response& response) {
    record(*state, request);
    Handler handler;
    {
        // The handler is copied out and run after the lock is released. It may call pause or
        // is_stopping, which take the same mutex, and the test may replace the route while this
        // copy still runs.
        std::lock_guard lock(state->mutex);
        auto route = state->routes.find(request.path);
        if (route != state->routes.end()) handler = route->second;
    }
    if (handler) return handler(request, response);
    if (auto bytes = folder_file(*state, request.path)) {
        response.set_content(*bytes, "application/octet-stream");
        return;
    }
    answer_not_found(response);
}

// Writes the next piece of the body at offset, pausing first when the reply asks.
// Answers false (which makes the server drop the connection) once the body is
// exhausted before the stated end, or when the server stops.
bool write_piece(const std::shared_ptr<TestServer::State>& state, const Reply& reply, std::size_t offset,
                 std::size_t room, httplib::DataSink& sink) {
    // Reached when the stated length is larger than the body: with 10 bytes of body and 25 stated,
    // the call at offset 10 ends the connection 15 bytes short.
    if (offset >= reply.body.size()) return false;
    if (reply.chunk_delay.count() > 0 && !state->pause(reply.chunk_delay)) return false;
    // Without a chunk delay, pause is not called, so this check is what ends a long body when the
    // server stops.
    if (state->is_stopping()) return false;
    // The last piece is what remains: a body of 150000 bytes in chunks of 65536 goes out as 65536,
    // 65536 and 18928. The chunk size must be at least 1, or the offset would not move on.
    std::size_t size = std::min({room, reply.chunk_size, reply.body.size() - offset});
    return sink.write(reply.body.data() + offset, size);
}

void provide_body(const std::shared_ptr<TestServer::State>& state, const std::shared_ptr<const Reply>& reply,
                  httplib::Response& response) {
    const std::string& type = reply->content_type;
    // Three ways to end a body. A stated length ends it by count, so the provider need not signal
    // the end; the other two share a provider that calls sink.done() at the end of the body. There
    // the offset is tested before write_piece, which would take the same offset for a lost
    // connection.
    if (reply->length == BodyLength::Stated) {
        std::uint64_t length = reply->stated_length.value_or(reply->body.size());
        response.set_content_provider(
            static_cast<std::size_t>(length), type,
            [state, reply](std::size_t offset, std::size_t room, httplib::DataSink& sink) {
                return write_piece(state, *reply, offset, room, sink);
            });
        return;
    }
    auto provider = [state, reply](std::size_t offset, httplib::DataSink& sink) {
        if (offset >= reply->body.size()) {
            sink.done();
            return true;
        }
        return write_piece(state, *reply, offset, reply->body.size() - offset, sink);
    };
    if (reply->length == BodyLength::Chunked) {
        response.set_chunked_content_provider(type, provider);
        return;
    }
    response.set_content_provider(type, provider);
}

void answer_reply(const std::shared_ptr<TestServer::State>& state, const std::shared_ptr<const Reply>& reply,
                  httplib::Response& response) {
    // A pause cut short by the stopping server gives a bare 503, so the request thread is free
    // again and the teardown can finish.
    if (reply->head_delay.count() > 0 && !state->pause(reply->head_delay)) {
        response.status = 503;
        return;
    }
    response.status = reply->status;
    for (const auto& [name, value] : reply->headers) response.set_header(name, value);
    // An empty body has no piece to provide, so it is set directly. An empty body with a stated
    // length still goes to the provider, which drops the connection at offset 0.
    bool plain = reply->length == BodyLength::Stated && !reply->stated_length && reply->body.empty();
    if (plain)
        response.set_content("", reply->content_type);
    else
        provide_body(state, reply, response);
}

// Compares names exactly, case included: a reply must spell "ETag" and "Last-Modified" this way
// for If-Range to match them. An absent header gives an empty string.
std::string reply_header(const Reply& reply, const std::string& name) {
    for (const auto& [key, value] : reply.headers)
        if (key == name) return value;
    return {};
}

// The span "bytes=FIRST-" or "bytes=FIRST-LAST" asks for, cut to a body of `whole` bytes;
// nothing for any other form or a span that starts past the end.
std::optional<std::pair<std::uint64_t, std::uint64_t>> asked_span(const std::string& range,
                                                                  std::uint64_t whole) {
    constexpr std::string_view kUnit = "bytes=";
    if (!range.starts_with(kUnit)) return std::nullopt;
    const std::string spec = range.substr(kUnit.size());
    const auto dash = spec.find('-');
    // Refuses a missing dash, the suffix form "-500", a second dash and anything but digits. A
    // dash at 0 has to be refused before stoull, which throws when it finds no digits.
    if (dash == std::string::npos || dash == 0 ||
        spec.find_first_not_of("0123456789-") != std::string::npos ||
        spec.find('-', dash + 1) != std::string::npos)
        return std::nullopt;
    const std::uint64_t first = std::stoull(spec.substr(0, dash));
    // Of a body of 10 bytes, "bytes=5-" gives 5 to 9 and "bytes=2-99" is cut to 2 to 9. For an
    // empty body whole - 1 wraps around, but the next line then refuses the span, since no first
    // byte is below 0.
    std::uint64_t last = dash + 1 == spec.size() ? whole - 1 : std::stoull(spec.substr(dash + 1));
    if (first >= whole || last < first) return std::nullopt;
    return std::pair{first, std::min(last, whole - 1)};
}

// The 206 answer to "Range: bytes=A-B,C-D,...": a multipart/byteranges body with a part
// for each span in the order asked, as nginx writes it; nothing when a span is unusable.
std::optional<Reply> requested_spans(const Reply& reply, const std::string& range, std::uint64_t whole) {
    constexpr std::string_view kBoundary = "00000000000000000001";
    Reply parts = reply;
    parts.status = 206;
    // The multipart text has a length of its own, so a length stated for the original reply must
    // not be carried over.
    parts.stated_length.reset();
    parts.content_type = "multipart/byteranges; boundary=" + std::string(kBoundary);
    parts.body.clear();
    // Starts behind the six characters of "bytes=". For "bytes=0-1,4-5" the first round finds the
    // comma at 9 and reads "0-1"; the second starts at 10, finds no comma, takes the size 13
    // instead and reads "4-5". Then from is 14 and the loop ends.
    for (std::size_t from = 6; from < range.size();) {
        const auto comma = std::min(range.find(',', from), range.size());
        const auto asked = asked_span("bytes=" + range.substr(from, comma - from), whole);
        // One unusable span gives up the whole multipart answer, and the caller sends the full
        // reply. The second test matters when the stated length exceeds the body: a span may lie
        // within that length and still ask for bytes that are not there.
        if (!asked || asked->second >= reply.body.size()) return std::nullopt;
        const auto [first, last] = *asked;
        parts.body += "\r\n--" + std::string(kBoundary) + "\r\nContent-Type: " + reply.content_type +
                      "\r\nContent-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                      std::to_string(whole) + "\r\n\r\n" + reply.body.substr(first, last + 1 - first);
        from = comma + 1;
    }
    parts.body += "\r\n--" + std::string(kBoundary) + "--\r\n";
    return parts;
}

// The 206 answer to "Range: bytes=N-" (or "bytes=N-M") of a reply that serves ranges, when
// the request's If-Range (if any) still names this reply; nothing when the whole reply is
// the answer.
std::optional<Reply> requested_span(const Reply& reply, const httplib::Request& request) {
    if (reply.ranges != Ranges::Served || reply.status != 200) return std::nullopt;
    const std::string if_range = request.get_header_value("If-Range");
    // A validator that matches neither header means the client holds another state of the file, so
    // it gets the whole reply rather than a part that would not fit.
    if (!if_range.empty() && if_range != reply_header(reply, "ETag") &&
        if_range != reply_header(reply, "Last-Modified"))
        return std::nullopt;
    // Ranges are measured against the stated length when there is one, so a connection lost
    // mid-body can be scripted for a resumed download too.
    const std::uint64_t whole = reply.stated_length.value_or(reply.body.size());
    const std::string range = request.get_header_value("Range");
    if (range.find(',') != std::string::npos) return requested_spans(reply, range, whole);
    const auto asked = asked_span(range, whole);
    if (!asked) return std::nullopt;
    const auto [first, last] = *asked;
    Reply span = reply;
    span.status = 206;
    // With 100 bytes of body and 200 stated, "bytes=50-" asks for 50 to 199: the span carries the
    // 50 bytes there are and states 150, so the connection is cut again. A start beyond the real
    // body leaves it empty, where substr would throw.
    span.body = first < reply.body.size() ? reply.body.substr(first, last + 1 - first) : std::string();
    if (reply.stated_length) span.stated_length = last + 1 - first;
    span.headers.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) +
                                                   "/" + std::to_string(whole));
    return span;
}

// Fills ca_pem just for HTTPS; with Tls::Off it is left as it was.
std::unique_ptr<httplib::Server> make_server(Tls tls, std::string& ca_pem) {
    if (tls == Tls::Off) return std::make_unique<httplib::Server>();
    TestCertificates certificates = make_test_certificates();
    ca_pem = certificates.ca_pem;
    // The server takes its own references to the certificate and the key.
    return std::make_unique<httplib::SSLServer>(certificates.server_certificate.get(),
                                                certificates.server_key.get());
}

// The process id and the port in the name keep servers that run at the same time from sharing a
// file, which is why this is called after the port is bound. The temporary stream closes at the
// end of its statement, so the file is complete before its path is returned.
std::string write_ca_file(const std::string& pem, int port) {
    auto path = std::filesystem::temp_directory_path() /
                ("morvane-test-ca-" + std::to_string(::getpid()) + "-" + std::to_string(port) + ".pem");
    std::ofstream(path, std::ios::binary) << pem;
    return path.string();
}

}  // namespace

// Ignores case, since HTTP header names have none: "range" finds "Range".
std::string SeenRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers)
        if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
    return {};
}

TestServer::TestServer(Tls tls, Connections connections, int port)
    : m_state(std::make_shared<State>()), m_tls(tls) {
    std::string ca_pem;
    m_state->server = make_server(tls, ca_pem);
    httplib::Server& server = *m_state->server;
    if (!server.is_valid()) throw std::runtime_error("test server: invalid server");
    // One request per connection unless asked: a body without a stated length must end
    // with the connection, and the server's teardown never waits for idle clients. A
    // kept connection holds the teardown up until its idle time has passed.
    if (connections == Connections::KeepAlive) {
        server.set_keep_alive_max_count(100);
        server.set_keep_alive_timeout(2);
    } else {
        server.set_keep_alive_max_count(1);
    }
    server.set_tcp_nodelay(true);
#ifndef _WIN32
    // A fixed port may still be held by the connections an earlier server closed (in
    // TIME_WAIT for up to a minute, a Windows program's under Wine too). The library's
    // own option here, SO_REUSEPORT, does not take such a port, yet lets a second
    // server listen beside this one.
    server.set_socket_options([](socket_t socket) {
        int yes = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
#endif
    // A strong pointer here would tie State to the server it owns. A request locks the weak one
    // and so keeps State alive while it is answered.
    std::weak_ptr<State> weak = m_state;
    server.Get(".*", [weak](const httplib::Request& request, httplib::Response& response) {
        if (auto state = weak.lock()) dispatch(state, request, response);
    });
    // Both ways of binding end in one convention: a positive port on success, anything else a
    // failure. The port has to be known before the CA file is named and origin() is used.
    m_port = port == 0 ? server.bind_to_any_port("127.0.0.1")
                       : (server.bind_to_port("127.0.0.1", port) ? port : -1);
    if (m_port <= 0) throw std::runtime_error("test server: cannot bind 127.0.0.1:" + std::to_string(port));
    if (tls == Tls::On) m_ca_file = write_ca_file(ca_pem, m_port);
    // The reference stays valid because the destructor joins this thread before it lets go of
    // State. The constructor then waits until the loop runs, so that a destructor called right
    // away finds a running server to stop.
    m_state->thread = std::thread([&server] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestServer::~TestServer() {
    {
        // The flag is set under the mutex so that a pause between its check and its sleep cannot
        // miss the wake-up. The block ends before the join because request threads need the same
        // mutex to finish.
        std::lock_guard lock(m_state->mutex);
        m_state->stopping = true;
    }
    m_state->stopping_changed.notify_all();
    m_state->server->stop();
    m_state->thread.join();
    if (!m_ca_file.empty()) std::filesystem::remove(m_ca_file);
}

std::string TestServer::origin() const {
    return std::string(m_tls == Tls::On ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port);
}

// The reply is stored once, unchangeable, and shared by the requests for this path; a range
// request gets its own altered copy. Calling this again for a path replaces the route, while a
// request in progress keeps the old reply.
void TestServer::serve(const std::string& path, Reply reply) {
    auto shared = std::make_shared<const Reply>(std::move(reply));
    std::weak_ptr<State> weak = m_state;
    handle(path, [weak, shared](const httplib::Request& request, httplib::Response& response) {
        auto state = weak.lock();
        if (!state) return;
        // cpp-httplib would cut every answer to the requested range by itself; whether a
        // reply serves ranges is the reply's to say, so the library is told of none.
        const_cast<httplib::Request&>(request).ranges.clear();
        auto span = requested_span(*shared, request);
        answer_reply(state, span ? std::make_shared<const Reply>(*span) : shared, response);
    });
}

namespace {

// Where the answer to one request of a flaky file starts, or nothing for a whole file.
std::optional<std::uint64_t> flaky_start(const FlakyFile& file, const httplib::Request& request) {
    constexpr std::string_view kUnit = "bytes=";
    const std::string range = request.get_header_value("Range");
    // Takes just the open form "bytes=N-"; a range with an end, or several ranges, gets the whole
    // file with status 200.
    if (file.ranges != Ranges::Served || !range.starts_with(kUnit) || !range.ends_with("-"))
        return std::nullopt;
    const std::string if_range = request.get_header_value("If-Range");
    if (!if_range.empty() && if_range != file.etag) return std::nullopt;
    const std::uint64_t first = std::stoull(range.substr(kUnit.size(), range.size() - kUnit.size() - 1));
    if (first >= file.body.size()) return std::nullopt;
    return first;
}

}  // namespace

// Three counters and values outlive this call inside the handler: the file, the number of answers
// given, which picks the fault, and the bytes sent, which the test reads through the returned
// pointer while requests run.
std::shared_ptr<std::atomic<std::uint64_t>> TestServer::serve_flaky(const std::string& path, FlakyFile file) {
    auto sent = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto shared = std::make_shared<const FlakyFile>(std::move(file));
    auto answered = std::make_shared<std::atomic<std::size_t>>(0);
    std::weak_ptr<State> weak = m_state;
    handle(path, [weak, shared, sent, answered](const httplib::Request& request,
                                                httplib::Response& response) {
        const_cast<httplib::Request&>(request).ranges.clear();
        // The atomic step gives concurrent requests different indexes, so one fault is not met
        // twice.
        const std::size_t index = answered->fetch_add(1);
        const std::optional<Fault> fault =
            index < shared->faults.size() ? shared->faults[index] : std::nullopt;
        const auto start = flaky_start(*shared, request);
        const std::uint64_t first = start.value_or(0);
        const std::uint64_t whole = shared->body.size();
        response.status = start ? 206 : 200;
        if (!shared->etag.empty()) response.set_header("ETag", shared->etag);
        if (start)
            response.set_header("Content-Range", "bytes " + std::to_string(first) + "-" +
                                                     std::to_string(whole - 1) + "/" + std::to_string(whole));
        // Offsets count from the start of this answer, not of the file: after a resume at byte
        // 1000, offset 0 is byte 1000 of the body, and a fault's `after` is measured the same way.
        response.set_content_provider(
            static_cast<std::size_t>(whole - first), "application/zip",
            [weak, shared, sent, fault, first, stalled = false](std::size_t offset, std::size_t room,
                                                                httplib::DataSink& sink) mutable {
                auto state = weak.lock();
                if (!state || state->is_stopping()) return false;
                std::size_t size =
                    std::min<std::size_t>({room, 16 * 1024, shared->body.size() - first - offset});
                // A cut ends the answer here. A stall sleeps once: the flag, kept by the mutable
                // lambda from call to call, lets the pieces after it pass without another pause.
                if (fault && offset >= fault->after) {
                    if (fault->kind == Fault::Kind::Cut) return false;
                    if (!stalled && !state->pause(fault->stall)) return false;
                    stalled = true;
                } else if (fault) {
                    // Shortens the piece so that it ends exactly at the fault. With `after` at
                    // 20000, the pieces are 16384 and 3616 bytes, and the next call, at offset
                    // 20000, meets the fault.
                    size = std::min<std::size_t>(size, fault->after - offset);
                }
                if (!sink.write(shared->body.data() + first + offset, size)) return false;
                *sent += size;
                return true;
            });
    });
    return sent;
}

void TestServer::serve_text(const std::string& path, std::string body, std::string content_type) {
    serve(path, Reply{.body = std::move(body), .content_type = std::move(content_type)});
}

void TestServer::serve_status(const std::string& path, int status, std::string body) {
    serve(path, Reply{.status = status, .body = std::move(body), .content_type = "text/plain"});
}

void TestServer::serve_files(const std::map<std::string, std::string>& files,
                             const std::string& content_type) {
    for (const auto& [path, body] : files) serve(path, Reply{.body = body, .content_type = content_type});
}

// The prefix ends in a slash, so that what folder_file leaves of the path is relative to the
// folder.
void TestServer::serve_folder(const std::string& url_prefix, const std::filesystem::path& folder) {
    std::lock_guard lock(m_state->mutex);
    m_state->folders.emplace_back(url_prefix, folder);
}

void TestServer::serve_file(const std::string& path, const std::filesystem::path& file) {
    handle(path, [file](const httplib::Request&, httplib::Response& response) {
        // Opened anew for a request, so concurrent downloads do not move each other's read
        // position. The shared_ptr lets the provider, which has to be copyable, keep the stream
        // open until the body is sent.
        auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
        const auto size = static_cast<std::size_t>(std::filesystem::file_size(file));
        response.set_content_provider(size, "application/octet-stream",
                                      [in](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                          // Pieces of at most 256 KiB bound the memory used: a
                                          // file of 600 KiB goes out as 256, 256 and 88. If the
                                          // file has shrunk since its size was taken, a read that
                                          // yields nothing drops the connection.
                                          std::string piece(std::min<std::size_t>(length, 256 * 1024), '\0');
                                          in->seekg(static_cast<std::streamoff>(offset));
                                          in->read(piece.data(), static_cast<std::streamsize>(piece.size()));
                                          if (in->gcount() <= 0) return false;
                                          return sink.write(piece.data(),
                                                            static_cast<std::size_t>(in->gcount()));
                                      });
    });
}

void TestServer::redirect(const std::string& path, const std::string& target, int status) {
    serve(path, Reply{.status = status, .content_type = "text/plain", .headers = {{"Location", target}}});
}

// With prefix "/r", 3 hops and target "/t" this scripts /r/1 to /r/2, /r/2 to /r/3 and /r/3 to /t.
// It needs at least one hop, since the path it answers is scripted by the first round.
std::string TestServer::redirect_chain(const std::string& prefix, int hops, const std::string& target) {
    for (int hop = 1; hop <= hops; ++hop) {
        std::string next = hop == hops ? target : prefix + "/" + std::to_string(hop + 1);
        redirect(prefix + "/" + std::to_string(hop), next);
    }
    return prefix + "/1";
}

void TestServer::handle(const std::string& path, Handler handler) {
    std::lock_guard lock(m_state->mutex);
    m_state->routes[path] = std::move(handler);
}

// Answers a copy, so a test can walk through it while more requests arrive. paths(), count() and
// connections() build on this, and two calls in a row may see different lists.
std::vector<SeenRequest> TestServer::requests() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->seen;
}

std::vector<std::string> TestServer::paths() const {
    std::vector<std::string> result;
    for (const SeenRequest& request : requests()) result.push_back(request.path);
    return result;
}

std::size_t TestServer::count(const std::string& path) const {
    auto all = paths();
    return static_cast<std::size_t>(std::count(all.begin(), all.end(), path));
}

std::size_t TestServer::connections() const {
    std::set<int> ports;
    // The set drops repeated ports: requests from ports 5001, 5001 and 5002 make two connections.
    for (const SeenRequest& request : requests()) ports.insert(request.client_port);
    return ports.size();
}

std::size_t TestServer::resumed_tls_sessions() const {
    // The cast below holds because make_server builds an SSLServer whenever TLS is on; a plain
    // server has no TLS context to ask.
    if (m_tls == Tls::Off) return 0;
    return static_cast<std::size_t>(
        SSL_CTX_sess_hits(static_cast<httplib::SSLServer&>(*m_state->server).ssl_context()));
}

}  // namespace morvane::testing
