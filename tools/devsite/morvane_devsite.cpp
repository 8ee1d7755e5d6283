// Serves a website tree on loopback for demos and end-to-end tests:
//   morvane-devsite --root DIR [--port N]
// Prints "Serving DIR on http://127.0.0.1:PORT" once listening and one line per request.
#include <httplib.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

httplib::Server* g_server = nullptr;

void stop_on_signal(int) {
    if (g_server != nullptr) g_server->stop();
}

int usage() {
    std::fputs("usage: morvane-devsite --root DIR [--port N]\n", stderr);
    return 2;
}

// The documents without an extension are JSON or plain text on a real website.
void add_content_types(httplib::Server& server) {
    server.set_file_extension_and_mimetype_mapping("json", "application/json");
    server.set_file_extension_and_mimetype_mapping("jar", "application/java-archive");
    server.set_file_extension_and_mimetype_mapping("zip", "application/zip");
    server.set_file_extension_and_mimetype_mapping("msi", "application/x-msi");
    server.set_file_extension_and_mimetype_mapping("exe", "application/vnd.microsoft.portable-executable");
    server.set_file_extension_and_mimetype_mapping("gif", "image/gif");
    server.set_file_extension_and_mimetype_mapping("png", "image/png");
    server.set_file_extension_and_mimetype_mapping("jpg", "image/jpeg");
    server.set_file_extension_and_mimetype_mapping("svg", "image/svg+xml");
    server.set_file_extension_and_mimetype_mapping("txt", "text/plain; charset=utf-8");
}

// Files without an extension: the API documents are JSON, the versioned client
// downloads are archives, everything else is served as bytes.
void serve_extensionless(httplib::Server& server) {
    server.set_file_request_handler([](const httplib::Request& request, httplib::Response& response) {
        if (!std::filesystem::path(request.path).extension().empty()) return;
        if (request.path.rfind("/api/", 0) == 0 || request.path.ends_with("/latest"))
            response.set_header("Content-Type", "application/json");
        else
            response.set_header("Content-Type", "application/octet-stream");
    });
}

}  // namespace

int main(int argc, char** argv) {
    std::string root;
    int port = 0;
    for (int i = 1; i < argc; i += 2) {
        std::string option = argv[i];
        if (i + 1 >= argc) return usage();
        if (option == "--root")
            root = argv[i + 1];
        else if (option == "--port")
            port = std::atoi(argv[i + 1]);
        else
            return usage();
    }
    if (root.empty() || !std::filesystem::is_directory(root)) return usage();

    httplib::Server server;
    add_content_types(server);
    serve_extensionless(server);
    if (!server.set_mount_point("/", root)) return usage();
    server.set_logger([](const httplib::Request& request, const httplib::Response& response) {
        std::printf("%s %s -> %d (%zu bytes)\n", request.method.c_str(), request.path.c_str(), response.status,
                    response.body.size());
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
