#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/test_server.h"

namespace morvane::testing {

// A loopback proxy in front of a real web server that cuts or stalls the answers it
// carries back, as a bad connection does. A connection that carries a request whose
// head contains `marked` (a path) meets the next fault of the list, counted in bytes of
// the answer from that request on; other connections, and those past the list, are
// carried faithfully. It counts every byte the server sent through it.
class FaultyProxy {
public:
    // Listens on `port` of 127.0.0.1 (0: any free one), e.g. the port a demo launcher's
    // website is built in at.
    FaultyProxy(int upstream_port, std::string marked, std::vector<Fault> faults, int port = 0);
    ~FaultyProxy();
    FaultyProxy(const FaultyProxy&) = delete;
    FaultyProxy& operator=(const FaultyProxy&) = delete;

    std::string origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    std::uint64_t bytes_from_server() const;
    // How many connections carried a marked request.
    std::size_t marked_connections() const;
    // When the first byte after the last stall reached the client; nothing before that.
    std::optional<std::chrono::steady_clock::time_point> resumed_after_stall() const;
    std::optional<std::chrono::steady_clock::time_point> stall_began() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
    int m_port = 0;
};

// A port on 127.0.0.1 that nothing listened on a moment ago, for a server the test starts.
int free_loopback_port();
// Whether something listens on the port of 127.0.0.1 now.
bool accepts_connections(int port);

}  // namespace morvane::testing
