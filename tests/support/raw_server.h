#pragma once

#include <memory>
#include <string>
#include <vector>

namespace morvane::testing {

// A loopback server that answers every request with the same bytes, exactly as given:
// for heads no HTTP library would write (odd blanks in the status line, say). It reads
// each request's head, records its request line, writes the answer and closes the
// connection.
class RawServer {
public:
    explicit RawServer(std::string answer);
    ~RawServer();
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    std::string url(const std::string& path) const;
    // The request lines seen so far ("GET /path HTTP/1.1").
    std::vector<std::string> request_lines() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
    int m_port = 0;
};

}  // namespace morvane::testing
