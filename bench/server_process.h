#pragma once

#include <functional>
#include <string>

#include "support/test_server.h"

// A loopback website in a child process of its own, so that the bodies it holds or
// reads do not count toward the memory of the process being measured. `routes`
// scripts the server in the child; the child ends when this is dropped.
class ServerProcess {
public:
    explicit ServerProcess(const std::function<void(morvane::testing::TestServer&)>& routes);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    std::string origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }

private:
    int m_keep_alive_fd = -1;
    int m_pid = -1;
    int m_port = 0;
};
