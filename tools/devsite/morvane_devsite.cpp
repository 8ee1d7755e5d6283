// Serves a website tree on loopback for demos and end-to-end tests:
//   morvane-devsite --root DIR [--port N] [--rate KIB_PER_SECOND]
// Prints "Serving DIR on http://127.0.0.1:PORT" once listening and one line per
// request. With --rate, downloads under /download/ are sent at that pace, so a demo
// on loopback shows its progress bar moving as it would on a real connection.
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace {

httplib::Server* g_server = nullptr;

void stop_on_signal(int) {
    if (g_server != nullptr) g_server->stop();
}

int usage() {
    std::fputs("usage: morvane-devsite --root DIR [--port N] [--rate KIB_PER_SECOND]\n", stderr);
    return 2;
}

// The content type a website would send. Files without an extension are the API
// documents (JSON) and the versioned client downloads (archives).
std::string content_type(const std::string& url_path) {
    static const std::map<std::string, std::string> kByExtension = {
        {".json", "application/json"},
        {".txt", "text/plain; charset=utf-8"},
        {".html", "text/html"},
        {".zip", "application/zip"},
        {".jar", "application/java-archive"},
        {".msi", "application/x-msi"},
        {".exe", "application/vnd.microsoft.portable-executable"},
        {".png", "image/png"},
        {".gif", "image/gif"},
        {".jpg", "image/jpeg"},
        {".svg", "image/svg+xml"},
    };
    auto found = kByExtension.find(std::filesystem::path(url_path).extension().string());
    if (found != kByExtension.end()) return found->second;
    if (url_path.rfind("/api/", 0) == 0) return "application/json";
    return "application/octet-stream";
}

// The file a request names, or nothing when the path would leave the root.
std::optional<std::filesystem::path> resolve(const std::filesystem::path& root, const std::string& url_path) {
    auto relative = std::filesystem::path(url_path).relative_path().lexically_normal();
    if (relative.empty() || *relative.begin() == "..") return std::nullopt;
    auto file = root / relative;
    if (std::filesystem::is_directory(file)) file /= "index.html";
    if (!std::filesystem::is_regular_file(file)) return std::nullopt;
    return file;
}

// A strong validator of the file as it is now, as web servers make theirs: a download
// that resumes asks with it whether its first bytes are still of the same file.
std::string entity_tag(const std::filesystem::path& file) {
    std::error_code ignored;
    const auto size = std::filesystem::file_size(file, ignored);
    const auto stamp = std::filesystem::last_write_time(file, ignored).time_since_epoch().count();
    return "\"" + std::to_string(size) + "-" + std::to_string(stamp) + "\"";
}

void serve_files(httplib::Server& server, const std::filesystem::path& root, long kib_per_second) {
    server.Get(
        R"(/.*)", [root, kib_per_second](const httplib::Request& request, httplib::Response& response) {
            auto file = resolve(root, request.path);
            std::ifstream in;
            if (file) in.open(*file, std::ios::binary);
            if (!in.is_open()) {
                response.status = 404;
                response.set_content("Not Found", "text/plain");
                return;
            }
            auto body = std::make_shared<std::string>(std::istreambuf_iterator<char>(in),
                                                      std::istreambuf_iterator<char>());
            // cpp-httplib answers ranges by itself; one asked under another file's tag gets the whole file.
            const std::string tag = entity_tag(*file);
            response.set_header("ETag", tag);
            if (request.has_header("If-Range") && request.get_header_value("If-Range") != tag)
                const_cast<httplib::Request&>(request).ranges.clear();
            std::string type = content_type(request.path);
            if (kib_per_second <= 0 || request.path.rfind("/download/", 0) != 0) {
                response.set_content(*body, type);
                return;
            }
            size_t slice = std::max<size_t>(1, static_cast<size_t>(kib_per_second) * 1024 / 10);
            response.set_content_provider(
                body->size(), type, [body, slice](size_t offset, size_t length, httplib::DataSink& sink) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    return sink.write(body->data() + offset, std::min(length, slice));
                });
        });
}

}  // namespace

int main(int argc, char** argv) {
    std::string root;
    int port = 0;
    long rate = 0;
    for (int i = 1; i < argc; i += 2) {
        std::string option = argv[i];
        if (i + 1 >= argc) return usage();
        if (option == "--root")
            root = argv[i + 1];
        else if (option == "--port")
            port = std::atoi(argv[i + 1]);
        else if (option == "--rate")
            rate = std::atol(argv[i + 1]);
        else
            return usage();
    }
    if (root.empty() || !std::filesystem::is_directory(root)) return usage();

    httplib::Server server;
    serve_files(server, std::filesystem::absolute(root), rate);
    server.set_logger([](const httplib::Request& request, const httplib::Response& response) {
        std::printf("%s %s -> %d\n", request.method.c_str(), request.path.c_str(), response.status);
        std::fflush(stdout);
    });
    if (port == 0)
        port = server.bind_to_any_port("127.0.0.1");
    else if (!server.bind_to_port("127.0.0.1", port))
        port = -1;
    if (port <= 0) {
        std::fputs("morvane-devsite: cannot listen on 127.0.0.1\n", stderr);
        return 1;
    }
    g_server = &server;
    std::signal(SIGINT, stop_on_signal);
    std::signal(SIGTERM, stop_on_signal);
    std::printf("Serving %s on http://127.0.0.1:%d\n", root.c_str(), port);
    std::fflush(stdout);
    server.listen_after_bind();
    return 0;
}
