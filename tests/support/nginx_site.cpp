#include "support/nginx_site.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>
#include <vector>

#include "support/faulty_proxy.h"
#include "support/sandbox.h"

extern char** environ;

namespace morvane::testing {

NginxSite::NginxSite(const std::filesystem::path& folder, const std::filesystem::path& site)
    : m_folder(folder), m_port(free_loopback_port()) {
    std::filesystem::create_directories(folder / "temp");
    std::ostringstream config;
    config << "daemon off;\nmaster_process off;\npid " << (folder / "nginx.pid").string() << ";\n"
           << "error_log " << (folder / "error.log").string() << ";\nevents {}\nhttp {\n"
           << "  log_format wire '$request_length $bytes_sent $status \"$request\" \"$http_range\"';\n"
           << "  access_log " << log_path().string() << " wire;\n"
           << "  client_body_temp_path " << (folder / "temp").string() << ";\n"
           << "  default_type application/octet-stream;\n"
           << "  server {\n    listen 127.0.0.1:" << m_port << ";\n    root " << site.string()
           << ";\n  }\n}\n";
    write_text(folder / "nginx.conf", config.str());
    std::vector<std::string> words{kNginxPath,
                                   "-p",
                                   folder.string() + "/",
                                   "-c",
                                   (folder / "nginx.conf").string(),
                                   "-e",
                                   (folder / "error.log").string()};
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&m_pid, kNginxPath, nullptr, nullptr, argv.data(), environ) != 0) m_pid = -1;
    for (int attempt = 0; attempt < 400 && m_pid > 0 && !accepts_connections(m_port); ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
}

NginxSite::~NginxSite() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
}

void NginxSite::forget_requests() {
    write_text(log_path(), "");
}

std::uint64_t NginxSite::bytes_on_the_wire() const {
    std::ifstream log(log_path());
    std::uint64_t total = 0;
    for (std::uint64_t request = 0, answer = 0; log >> request >> answer;) {
        total += request + answer;
        log.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    return total;
}

std::string NginxSite::log() const {
    return read_text(log_path());
}

}  // namespace morvane::testing
