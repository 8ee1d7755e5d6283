#include <cctype>
#include <cstdint>
#include <optional>
#include <string>

#include "core/text.h"
#include "net/url_encoding.h"
#include "net/web_address.h"

// The Windows build has no libcurl. WinHTTP splits an address but neither normalises it
// nor resolves a relative Location, so this reads addresses by the generic syntax of
// URLs, with libcurl's judgements and texts where an address is refused, so that both
// builds send the same addresses and refuse the same ones with the same words.
namespace morvane {
namespace {

struct UrlParts {
    std::string scheme;     // lower case
    std::string authority;  // [userinfo@]host[:port], the port only when one is given
    std::string path;       // starts with "/"
    std::string query;      // without "?"
    std::string fragment;   // without "#"
};

Error url_rejected(const char* why) {
    return make_error(std::string("URL rejected: ") + why);
}

bool is_alpha(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_digit(unsigned char c) {
    return c >= '0' && c <= '9';
}

bool is_control(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

// The scheme's name when the text starts with one followed by ":".
std::optional<std::string> scheme_of(std::string_view text) {
    size_t at = 0;
    while (at < text.size() && (is_alpha(text[at]) || (at > 0 && (is_digit(text[at]) || text[at] == '+' ||
                                                                  text[at] == '-' || text[at] == '.'))))
        ++at;
    if (at == 0 || at >= text.size() || text[at] != ':') return std::nullopt;
    return to_ascii_lower(text.substr(0, at));
}

bool is_host_character(unsigned char c) {
    return is_alpha(c) || is_digit(c) || c >= 0x80 || c == '-' || c == '.' || c == '_' || c == '~';
}

Result<std::string> read_authority(std::string_view authority) {
    const size_t at_sign = authority.rfind('@');
    const std::string_view userinfo =
        at_sign == std::string_view::npos ? std::string_view() : authority.substr(0, at_sign + 1);
    std::string_view host_port =
        at_sign == std::string_view::npos ? authority : authority.substr(at_sign + 1);
    std::string_view host = host_port;
    std::string_view port;
    if (!host_port.empty() && host_port.front() == '[') {
        const size_t close = host_port.find(']');
        if (close == std::string_view::npos) return url_rejected("Bad IPv6 address");
        host = host_port.substr(0, close + 1);
        std::string_view rest = host_port.substr(close + 1);
        if (!rest.empty() && rest.front() != ':') return url_rejected("Bad IPv6 address");
        if (!rest.empty()) port = rest.substr(1);
        for (char c : host.substr(1, host.size() - 2))
            if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.')
                return url_rejected("Bad IPv6 address");
    } else {
        const size_t colon = host_port.rfind(':');
        if (colon != std::string_view::npos) {
            host = host_port.substr(0, colon);
            port = host_port.substr(colon + 1);
        }
        for (char c : host)
            if (!is_host_character(static_cast<unsigned char>(c))) return url_rejected("Bad hostname");
    }
    if (host.empty()) return url_rejected("No host part in the URL");
    std::uint32_t number = 0;
    for (char c : port) {
        if (!is_digit(static_cast<unsigned char>(c)) || (number = number * 10 + (c - '0')) > 65535)
            return url_rejected("Port number was not a decimal number between 0 and 65535");
    }
    std::string read(userinfo);
    read += host;
    if (!port.empty()) read += ":" + std::string(port);
    return read;
}

// Takes "." and ".." out of a path the way a reference is resolved.
std::string remove_dot_segments(std::string_view path) {
    std::string out;
    while (!path.empty()) {
        if (path.substr(0, 3) == "../")
            path.remove_prefix(3);
        else if (path.substr(0, 2) == "./")
            path.remove_prefix(2);
        else if (path.substr(0, 3) == "/./")
            path.remove_prefix(2);
        else if (path == "/.")
            path = "/";
        else if (path.substr(0, 4) == "/../" || path == "/..") {
            path = path.size() == 3 ? std::string_view("/") : path.substr(3);
            const size_t last = out.rfind('/');
            out.erase(last == std::string::npos ? 0 : last);
        } else if (path == "." || path == "..") {
            path = {};
        } else {
            const size_t next = path.find('/', 1);
            out += path.substr(0, next);
            path = next == std::string_view::npos ? std::string_view() : path.substr(next);
        }
    }
    return out.empty() ? "/" : out;
}

Result<UrlParts> parse_url(std::string_view text) {
    auto scheme = scheme_of(text);
    if (!scheme) return url_rejected("Bad scheme");
    std::string_view rest = text.substr(scheme->size() + 1);
    size_t slashes = 0;
    while (slashes < rest.size() && slashes < 3 && rest[slashes] == '/') ++slashes;
    if (slashes == 0) return url_rejected("Unsupported number of slashes following scheme");
    rest.remove_prefix(slashes);

    UrlParts parts;
    parts.scheme = *scheme;
    const size_t authority_end = rest.find_first_of("/?#");
    for (char c : rest.substr(0, authority_end))
        if (is_control(static_cast<unsigned char>(c))) return url_rejected("Bad hostname");
    parts.authority = MORVANE_TRY(read_authority(rest.substr(0, authority_end)));
    rest = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
    for (char c : rest)
        if (is_control(static_cast<unsigned char>(c))) return url_rejected("Bad path");

    const size_t hash = rest.find('#');
    if (hash != std::string_view::npos) {
        parts.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    const size_t question = rest.find('?');
    if (question != std::string_view::npos) {
        parts.query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    parts.path = remove_dot_segments(rest);
    return parts;
}

std::string compose(const UrlParts& parts) {
    std::string address = parts.scheme + "://" + parts.authority + encode_url_part(parts.path);
    if (!parts.query.empty()) address += "?" + encode_url_part(parts.query);
    if (!parts.fragment.empty()) address += "#" + encode_url_part(parts.fragment);
    return capital_escapes(std::move(address));
}

// The reference resolved against the base address, before it is read as a whole.
std::string merge_reference(const UrlParts& base, std::string_view reference) {
    const std::string origin = base.scheme + "://" + base.authority;
    if (reference.substr(0, 2) == "//") return base.scheme + ":" + std::string(reference);
    if (!reference.empty() && reference.front() == '/') return origin + std::string(reference);
    const std::string query = base.query.empty() ? "" : "?" + base.query;
    if (reference.empty()) return origin + base.path + query;
    if (reference.front() == '#') return origin + base.path + query + std::string(reference);
    if (reference.front() == '?') return origin + base.path + std::string(reference);
    const std::string folder = base.path.substr(0, base.path.rfind('/') + 1);
    return origin + folder + std::string(reference);
}

}  // namespace

Result<std::string> normalise_url(std::string_view address) {
    return compose(MORVANE_TRY(parse_url(address)));
}

std::optional<std::string> resolve_redirect(const char* current, std::string_view location) {
    if (current == nullptr) return std::nullopt;
    auto base = parse_url(current);
    if (!base.ok()) return std::nullopt;
    const std::string merged = scheme_of(location) ? std::string(location) : merge_reference(*base, location);
    auto resolved = normalise_url(merged);
    if (!resolved.ok()) return std::nullopt;
    return std::move(resolved).value();
}

}  // namespace morvane
