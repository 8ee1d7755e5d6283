#include "core/text.h"

#include <cstdint>
#include <cstdio>
#include <optional>

namespace morvane {
namespace {

struct Decoded {
    char32_t code_point;
    size_t length;
};

// Decodes one well-formed UTF-8 sequence at the start of the bytes, refusing
// overlong forms, surrogates and values past U+10FFFF.
std::optional<Decoded> decode_one(std::string_view bytes) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    unsigned char lead = byte(0);
    if (lead < 0x80) return Decoded{lead, 1};
    size_t length = 0;
    char32_t minimum = 0;
    char32_t value = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        minimum = 0x80;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        minimum = 0x800;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        minimum = 0x10000;
        value = lead & 0x07;
    } else
        return std::nullopt;
    if (bytes.size() < length) return std::nullopt;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
        value = (value << 6) | (byte(i) & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    return Decoded{value, length};
}

// The length of the longest prefix of an invalid sequence that could still have
// been valid, so that replacement follows the usual "maximal subpart" practice.
size_t invalid_length(std::string_view bytes) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    unsigned char lead = byte(0);
    size_t expected = (lead & 0xE0) == 0xC0            ? 2
                      : (lead & 0xF0) == 0xE0          ? 3
                      : (lead >= 0xF0 && lead <= 0xF4) ? 4
                                                       : 1;
    if (lead == 0xC0 || lead == 0xC1) return 1;
    size_t length = 1;
    for (; length < expected && length < bytes.size(); ++length) {
        unsigned char next = byte(length);
        unsigned char low = 0x80, high = 0xBF;
        if (length == 1) {
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        }
        if (next < low || next > high) break;
    }
    return length;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Characters that end a line, or change how the rest of it reads, in a terminal or a
// log viewer.
bool needs_log_escape(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

void append_log_escape(std::string& out, char32_t c) {
    switch (c) {
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\t':
            out += "\\t";
            return;
        default:
            break;
    }
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
    out += escape;
}

}  // namespace

std::string_view trim(std::string_view text) {
    while (!text.empty()) {
        auto decoded = decode_one(text);
        if (!decoded || !is_white_space(decoded->code_point)) break;
        text.remove_prefix(decoded->length);
    }
    while (!text.empty()) {
        // Step back over continuation bytes to the start of the last sequence.
        size_t start = text.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 &&
               text.size() - start < 4)
            --start;
        auto decoded = decode_one(text.substr(start));
        if (!decoded || decoded->length != text.size() - start || !is_white_space(decoded->code_point)) break;
        text.remove_suffix(decoded->length);
    }
    return text;
}

bool is_valid_utf8(std::string_view bytes) {
    while (!bytes.empty()) {
        auto decoded = decode_one(bytes);
        if (!decoded) return false;
        bytes.remove_prefix(decoded->length);
    }
    return true;
}

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        if (auto decoded = decode_one(bytes)) {
            out.append(bytes.substr(0, decoded->length));
            bytes.remove_prefix(decoded->length);
        } else {
            out.append("\xEF\xBF\xBD");
            bytes.remove_prefix(invalid_length(bytes));
        }
    }
    return out;
}

std::string to_ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string escape_for_log(std::string_view text) {
    const std::string valid = lossy_utf8(text);
    std::string out;
    out.reserve(valid.size());
    for (std::string_view rest = valid; !rest.empty();) {
        const auto decoded = decode_one(rest);  // always succeeds on lossily decoded text
        const size_t length = decoded ? decoded->length : 1;
        if (decoded && needs_log_escape(decoded->code_point))
            append_log_escape(out, decoded->code_point);
        else
            out.append(rest.substr(0, length));
        rest.remove_prefix(length);
    }
    return out;
}

}  // namespace morvane
