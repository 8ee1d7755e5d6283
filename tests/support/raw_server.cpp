/*
 * Answers HTTP requests with fixed bytes over plain sockets, on one thread that takes connections
 * one after another. The constructor binds a loopback port, learns its number and starts the
 * thread, which loops in accept until the destructor shuts the listener down and joins it. The
 * listener, the answer and the request lines sit in a State that the thread co-owns; the mutex
 * guards the request lines, the part that both sides use while the server runs.
 */
#include "support/raw_server.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <mutex>
#include <stdexcept>
#include <thread>

namespace morvane::testing {
namespace {

#ifdef _WIN32
using Socket = SOCKET;
constexpr Socket kNoSocket = INVALID_SOCKET;
void close_socket(Socket socket) {
    closesocket(socket);
}
void start_sockets() {
    static WSADATA data;
    static const int started = WSAStartup(MAKEWORD(2, 2), &data);
    (void)started;
}
#else
using Socket = int;
constexpr Socket kNoSocket = -1;
void close_socket(Socket socket) {
    ::close(socket);
}
void start_sockets() {}
#endif

// Reads up to the blank line that ends the request head, or until the peer stops.
std::string read_head(Socket connection) {
    std::string head;
    char buffer[4096];
    // The blank line may arrive split over two reads, so the whole head is searched again after
    // each one. Without it, reading ends once 65536 bytes are gathered.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        auto count = ::recv(connection, buffer, sizeof buffer, 0);
        if (count <= 0) break;
        head.append(buffer, static_cast<size_t>(count));
    }
    return head;
}

}  // namespace

struct RawServer::State {
    Socket listener = kNoSocket;
    std::string answer;
    mutable std::mutex mutex;
    std::vector<std::string> request_lines;
    std::thread thread;

    void serve() {
        for (;;) {
            Socket connection = ::accept(listener, nullptr, nullptr);
            if (connection == kNoSocket) return;  // the listener was closed
            std::string head = read_head(connection);
            {
                std::lock_guard lock(mutex);
                // Recorded before the answer goes out, so a client that has its answer finds its
                // line in request_lines(). If the head has no line break, find gives npos and the
                // whole text is kept.
                request_lines.push_back(head.substr(0, head.find("\r\n")));
            }
            ::send(connection, answer.data(), static_cast<int>(answer.size()), 0);
            close_socket(connection);
        }
    }
};

RawServer::RawServer(std::string answer) : m_state(std::make_shared<State>()) {
    start_sockets();
    m_state->answer = std::move(answer);
    m_state->listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves port 0, which lets the system pick a free one; getsockname then
    // writes the picked port into the same struct.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_state->listener == kNoSocket ||
        ::bind(m_state->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_state->listener, 16) != 0 ||
        ::getsockname(m_state->listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("RawServer: cannot listen on loopback");
    m_port = ntohs(address.sin_port);
    m_state->thread = std::thread([state = m_state] { state->serve(); });
}

RawServer::~RawServer() {
    // Shutting the listener down wakes the accept; closing alone does not on every system.
#ifdef _WIN32
    close_socket(m_state->listener);
#else
    ::shutdown(m_state->listener, SHUT_RDWR);
    close_socket(m_state->listener);
#endif
    m_state->thread.join();
}

std::string RawServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

std::vector<std::string> RawServer::request_lines() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->request_lines;
}

}  // namespace morvane::testing
