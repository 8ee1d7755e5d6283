#include "counting_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace {

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Copies one direction until its sender closes, counting, then closes the other side's
// writing half so the peer sees the end too.
void pump(int from, int to, std::atomic<std::uint64_t>& counter) {
    char buffer[256 * 1024];
    for (;;) {
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got <= 0) break;
        counter += static_cast<std::uint64_t>(got);
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, buffer + done, static_cast<size_t>(got - done));
            if (put <= 0) return;
            done += put;
        }
    }
    ::shutdown(to, SHUT_WR);
}

}  // namespace

CountingProxy::CountingProxy(int target_port) : m_target_port(target_port) {
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 64) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        std::exit(3);
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] { accept_loop(); });
}

CountingProxy::~CountingProxy() {
    m_stopping = true;
    ::shutdown(m_listener, SHUT_RDWR);
    ::close(m_listener);
    m_acceptor.join();
    for (auto& relay : m_relays) relay.join();
}

void CountingProxy::accept_loop() {
    for (;;) {
        const int client = ::accept(m_listener, nullptr, nullptr);
        if (client < 0) return;
        ++m_connections;
        m_relays.emplace_back([this, client] { relay(client); });
    }
}

void CountingProxy::relay(int client) {
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback(m_target_port);
    if (server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(client);
        if (server >= 0) ::close(server);
        return;
    }
    std::thread upstream([&] { pump(client, server, m_sent); });
    pump(server, client, m_received);
    upstream.join();
    ::close(server);
    ::close(client);
}
