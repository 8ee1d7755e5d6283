/*
 * Forks a child that runs the test server, and keeps two pipes to it: one brings back the server's
 * port, the other holds the child alive until the destructor closes it and reaps the child.
 */
#include "server_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

ServerProcess::ServerProcess(const std::function<void(morvane::testing::TestServer&)>& routes) {
    int to_parent[2], to_child[2];
    if (pipe(to_parent) != 0 || pipe(to_child) != 0) std::exit(2);
    m_pid = fork();
    if (m_pid == 0) {
        close(to_parent[0]);
        close(to_child[1]);
        morvane::testing::TestServer server;
        routes(server);
        int port = server.port();
        (void)!write(to_parent[1], &port, sizeof port);
        char byte;
        while (read(to_child[0], &byte, 1) > 0) {
        }
        std::_Exit(0);
    }
    // With this copy open, the read below would never see end of file if the child died before
    // sending its port.
    close(to_parent[1]);
    close(to_child[0]);
    m_keep_alive_fd = to_child[1];
    if (read(to_parent[0], &m_port, sizeof m_port) != sizeof m_port) std::exit(2);
    close(to_parent[0]);
}

ServerProcess::~ServerProcess() {
    close(m_keep_alive_fd);
    waitpid(m_pid, nullptr, 0);
}
