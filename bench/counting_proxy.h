#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// A TCP relay on 127.0.0.1 in front of a loopback website that counts every byte it
// carries each way: what a launcher's requests cost on the wire, headers included.
class CountingProxy {
public:
    explicit CountingProxy(int target_port);
    ~CountingProxy();
    CountingProxy(const CountingProxy&) = delete;
    CountingProxy& operator=(const CountingProxy&) = delete;

    std::string origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    // Bytes from the website to the client, and from the client to the website.
    std::uint64_t received() const { return m_received.load(); }
    std::uint64_t sent() const { return m_sent.load(); }
    std::uint64_t requests() const { return m_connections.load(); }
    void reset() {
        m_received = 0;
        m_sent = 0;
        m_connections = 0;
    }

private:
    void accept_loop();
    void relay(int client);

    int m_listener = -1;
    int m_port = 0;
    int m_target_port;
    std::atomic<bool> m_stopping{false};
    std::atomic<std::uint64_t> m_received{0};
    std::atomic<std::uint64_t> m_sent{0};
    std::atomic<std::uint64_t> m_connections{0};
    std::thread m_acceptor;
    std::vector<std::thread> m_relays;
};
