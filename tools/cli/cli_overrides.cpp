#include "cli_overrides.h"

#include <filesystem>
#include <functional>
#include <map>

#include "platform/file_io.h"

namespace morvane {

bool apply_overrides(const std::vector<std::string>& args, size_t& next, Settings& settings) {
    bool download_hosts_replaced = false;
    bool file_unreadable = false;
    // Arguments are UTF-8 on every system; a path made from narrow text would read the
    // ANSI code page on Windows and lose what it lacks.
    auto read_into = [&](const std::string& path, auto&& take) {
        auto text = platform::read_file(std::filesystem::path(std::u8string(path.begin(), path.end())));
        if (text.ok())
            take(std::move(text).value());
        else
            file_unreadable = true;
    };
    const std::map<std::string, std::function<void(const std::string&)>> options = {
        {"--website", [&](const std::string& v) { settings.website_origin = v; }},
        {"--alt-website", [&](const std::string& v) { settings.alt_website_origin = v; }},
        {"--forum", [&](const std::string& v) { settings.forum_origin = v; }},
        {"--content-host", [&](const std::string& v) { settings.content_host = v; }},
        {"--chat-invite", [&](const std::string& v) { settings.chat_invite_origin = v; }},
        {"--chat-service", [&](const std::string& v) { settings.chat_service_origin = v; }},
        {"--tls-ca", [&](const std::string& v) { settings.tls_ca_file = v; }},
        {"--trust-store", [&](const std::string& v) { settings.signature_trust_store = v; }},
        // Lets the Linux harness walk the Windows installer path too.
        {"--launcher-platform", [&](const std::string& v) { settings.launcher_platform = v; }},
        // Lets the tests stand in for the package's apt helpers.
        {"--package-helpers", [&](const std::string& v) { settings.package_helpers = v; }},
        {"--download-host",
         [&](const std::string& v) {
             // The first occurrence replaces the built-in list; later ones add to it.
             if (!download_hosts_replaced) settings.download_hosts.clear();
             download_hosts_replaced = true;
             settings.download_hosts.push_back(v);
         }},
        {"--trusted-root",
         [&](const std::string& v) {
             read_into(v, [&](std::string root) { settings.tuf_root = std::move(root); });
         }},
    };
    next = 0;
    while (next < args.size() && args[next].rfind("--", 0) == 0) {
        auto option = options.find(args[next]);
        if (option == options.end() || next + 1 >= args.size()) return false;
        option->second(args[next + 1]);
        next += 2;
    }
    return !file_unreadable;
}

}  // namespace morvane
