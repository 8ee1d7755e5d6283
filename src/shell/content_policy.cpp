#include "shell/content_policy.h"

#include <initializer_list>

namespace morvane::shell {
namespace {

std::string directive(std::string_view name, std::initializer_list<std::string_view> sources) {
    std::string text(name);
    for (std::string_view source : sources) text.append(" ").append(source);
    return text;
}

}  // namespace

std::string content_security_policy(const Settings& settings) {
    const std::string& site = settings.website_origin;
    const std::string& alt = settings.alt_website_origin;
    const std::string& content = settings.content_host;
    const std::string directives[] = {
        directive("default-src", {"'self'"}),
        directive("connect-src", {"'self'", site, alt, content, settings.forum_origin}),
        directive("img-src", {"'self'", "data:", "blob:", site, alt, content}),
        directive("style-src", {"'self'", "'unsafe-inline'"}),
        directive("font-src", {"'self'", "data:"}),
        directive("script-src", {"'self'", "'unsafe-inline'"}),
    };
    std::string policy;
    for (const std::string& part : directives) {
        if (!policy.empty()) policy += "; ";
        policy += part;
    }
    return policy;
}

}  // namespace morvane::shell
