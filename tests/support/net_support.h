#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/command.h"
#include "core/settings.h"
#include "net/http_client.h"
#include "support/recording_events.h"
#include "support/test_server.h"

namespace morvane::testing {

inline Settings settings_for(const std::string& origin, const std::string& ca_file = {}) {
    Settings settings;
    settings.website_origin = origin;
    settings.tls_ca_file = ca_file;
    return settings;
}

// A client with a short time-out for the slow-server cases and a generous one otherwise.
inline HttpClient client_with_timeout(std::chrono::milliseconds timeout, const Settings& settings = {}) {
    auto client = new_http_client_with_timeout(timeout, settings);
    if (!client.ok()) throw std::runtime_error(client.error());
    return std::move(client).value();
}

inline HttpClient test_client(const Settings& settings = {}) {
    return client_with_timeout(std::chrono::seconds(20), settings);
}

// A server that never stops sending: chunked, with no stated length. It gives up after
// `safety_stop` bytes, so a client that keeps reading cannot exhaust the test machine;
// answers how many bytes it wrote before the client hung up.
class EndlessBody {
public:
    EndlessBody(TestServer& server, const std::string& path, std::string first_bytes = {},
                std::size_t safety_stop = std::size_t{512} << 20)
        : m_written(std::make_shared<std::atomic<std::size_t>>(0)) {
        auto written = m_written;
        server.handle(
            path, [written, first_bytes, safety_stop](const httplib::Request&, httplib::Response& response) {
                response.set_chunked_content_provider(
                    "application/octet-stream", [=](std::size_t offset, httplib::DataSink& sink) {
                        if (offset >= safety_stop) {
                            sink.done();
                            return true;
                        }
                        std::string piece = offset == 0 ? first_bytes : std::string();
                        piece.resize(64 * 1024, 'e');
                        if (!sink.write(piece.data(), piece.size())) return false;
                        *written += piece.size();
                        return true;
                    });
            });
    }
    std::size_t written() const { return *m_written; }

private:
    std::shared_ptr<std::atomic<std::size_t>> m_written;
};

}  // namespace morvane::testing
