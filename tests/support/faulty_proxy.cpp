#include "support/faulty_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace morvane::testing {
namespace {

using Clock = std::chrono::steady_clock;

struct SocketClose {
    int fd;
    ~SocketClose() {
        if (fd >= 0) ::close(fd);
    }
};

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
}

int connect_to(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    auto address = loopback(port);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

bool send_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        auto sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

}  // namespace

struct FaultyProxy::State {
    int listener = -1;
    int upstream_port = 0;
    std::string marked;
    std::vector<Fault> faults;

    mutable std::mutex mutex;
    std::condition_variable stopping_changed;
    bool stopping = false;
    std::size_t next_fault = 0;
    std::size_t marked_connections = 0;
    std::optional<Clock::time_point> stall_began;
    std::optional<Clock::time_point> resumed_after_stall;
    std::atomic<std::uint64_t> from_server{0};
    std::vector<std::thread> threads;

    bool is_stopping() const {
        std::lock_guard lock(mutex);
        return stopping;
    }
    bool pause(std::chrono::milliseconds delay) {
        std::unique_lock lock(mutex);
        return !stopping_changed.wait_for(lock, delay, [&] { return stopping; });
    }
    std::optional<Fault> take_fault() {
        std::lock_guard lock(mutex);
        ++marked_connections;
        if (next_fault >= faults.size()) return std::nullopt;
        return faults[next_fault++];
    }

    // Carries one connection both ways until either side ends it, or a fault does.
    void carry(int client_fd) {
        SocketClose client{client_fd};
        SocketClose server{connect_to(upstream_port)};
        if (server.fd < 0) return;
        std::optional<Fault> fault;
        bool marked_seen = false;
        bool stalled = false;
        std::uint64_t answered = 0;  // bytes of the answer since the marked request
        char buffer[16 * 1024];
        while (!is_stopping()) {
            pollfd watched[2] = {{client.fd, POLLIN, 0}, {server.fd, POLLIN, 0}};
            if (::poll(watched, 2, 100) < 0) return;
            if (watched[0].revents != 0) {
                auto got = ::recv(client.fd, buffer, sizeof buffer, 0);
                if (got <= 0) return;
                if (!marked_seen && std::string_view(buffer, static_cast<std::size_t>(got)).find(marked) !=
                                        std::string_view::npos) {
                    marked_seen = true;
                    fault = take_fault();
                }
                if (!send_all(server.fd, buffer, static_cast<std::size_t>(got))) return;
            }
            if (watched[1].revents == 0) continue;
            std::size_t room = sizeof buffer;
            if (fault && !stalled)
                room = std::min<std::uint64_t>(room, std::max<std::uint64_t>(fault->after - answered, 1));
            if (fault && !stalled && answered >= fault->after) {
                if (fault->kind == Fault::Kind::Cut) return;
                {
                    std::lock_guard lock(mutex);
                    stall_began = Clock::now();
                }
                if (!pause(fault->stall)) return;
                stalled = true;
            }
            auto got = ::recv(server.fd, buffer, room, 0);
            if (got <= 0) return;
            from_server += static_cast<std::uint64_t>(got);
            if (marked_seen) answered += static_cast<std::uint64_t>(got);
            if (!send_all(client.fd, buffer, static_cast<std::size_t>(got))) return;
            if (marked_seen && !stalled) note_resumed_bytes();
        }
    }

    // The first byte of a marked answer, on another connection, after a stall began.
    void note_resumed_bytes() {
        std::lock_guard lock(mutex);
        if (stall_began && !resumed_after_stall) resumed_after_stall = Clock::now();
    }

    void accept_loop() {
        while (!is_stopping()) {
            pollfd watched{listener, POLLIN, 0};
            if (::poll(&watched, 1, 100) <= 0) continue;
            int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            std::lock_guard lock(mutex);
            threads.emplace_back([this, client] { carry(client); });
        }
    }
};

FaultyProxy::FaultyProxy(int upstream_port, std::string marked, std::vector<Fault> faults, int port)
    : m_state(std::make_shared<State>()) {
    m_state->upstream_port = upstream_port;
    m_state->marked = std::move(marked);
    m_state->faults = std::move(faults);
    m_state->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int reuse = 1;
    ::setsockopt(m_state->listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    auto address = loopback(port);
    socklen_t length = sizeof address;
    if (m_state->listener < 0 ||
        ::bind(m_state->listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(m_state->listener, 16) != 0 ||
        ::getsockname(m_state->listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (m_state->listener >= 0) ::close(m_state->listener);
        throw std::runtime_error("FaultyProxy: cannot listen on 127.0.0.1");
    }
    m_port = ntohs(address.sin_port);
    auto state = m_state;
    std::lock_guard lock(m_state->mutex);
    m_state->threads.emplace_back([state] { state->accept_loop(); });
}

FaultyProxy::~FaultyProxy() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stopping = true;
    }
    m_state->stopping_changed.notify_all();
    // The accept loop may still add a thread until it has seen the stop; join it first.
    for (;;) {
        {
            std::lock_guard lock(m_state->mutex);
            if (m_state->threads.empty()) break;
            threads.swap(m_state->threads);
        }
        for (auto& thread : threads) thread.join();
        threads.clear();
    }
    ::close(m_state->listener);
}

std::uint64_t FaultyProxy::bytes_from_server() const {
    return m_state->from_server.load();
}

std::size_t FaultyProxy::marked_connections() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->marked_connections;
}

std::optional<std::chrono::steady_clock::time_point> FaultyProxy::resumed_after_stall() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->resumed_after_stall;
}

std::optional<std::chrono::steady_clock::time_point> FaultyProxy::stall_began() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->stall_began;
}

int free_loopback_port() {
    SocketClose probe{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    auto address = loopback(0);
    socklen_t length = sizeof address;
    if (probe.fd < 0 || ::bind(probe.fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(probe.fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("no free port on 127.0.0.1");
    return ntohs(address.sin_port);
}

bool accepts_connections(int port) {
    SocketClose probe{connect_to(port)};
    return probe.fd >= 0;
}

}  // namespace morvane::testing
