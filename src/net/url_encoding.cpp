#include "net/url_encoding.h"

namespace morvane {
namespace {

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char upper_hex(char c) {
    return c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Characters a path, query or fragment may hold as they are: the unreserved ones,
// the sub-delimiters, ":", "@", "/" and "?".
bool is_allowed_in_part(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("-._~!$&'()*+,;=:@/?").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

std::string encode_url_part(std::string_view part) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(part.size());
    for (size_t i = 0; i < part.size(); ++i) {
        const auto c = static_cast<unsigned char>(part[i]);
        const bool escape =
            c == '%' && i + 2 < part.size() && is_hex_digit(part[i + 1]) && is_hex_digit(part[i + 2]);
        if (escape || (c != '%' && is_allowed_in_part(c))) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

std::string capital_escapes(std::string address) {
    for (size_t at = address.find('%'); at != std::string::npos; at = address.find('%', at + 1)) {
        if (at + 2 >= address.size() || !is_hex_digit(address[at + 1]) || !is_hex_digit(address[at + 2]))
            continue;
        address[at + 1] = upper_hex(address[at + 1]);
        address[at + 2] = upper_hex(address[at + 2]);
    }
    return address;
}

}  // namespace morvane
