#include "net/body_text.h"

#include <array>
#include <cstdint>

#include "core/text.h"
#include "platform/charset_conversion.h"

namespace morvane {
namespace {

enum class Charset { Utf8, Windows1252, Other };

constexpr std::string_view kUtf8Labels[] = {
    "unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "utf-8", "utf8", "x-unicode20utf8",
};

constexpr std::string_view kWindows1252Labels[] = {
    "ansi_x3.4-1968", "ascii",        "cp1252",   "cp819",      "csisolatin1",     "ibm819", "iso-8859-1",
    "iso-ir-100",     "iso8859-1",    "iso88591", "iso_8859-1", "iso_8859-1:1987", "l1",     "latin1",
    "us-ascii",       "windows-1252", "x-cp1252",
};

// The code points of bytes 0x80 to 0x9F in windows-1252; the rest map to themselves.
constexpr std::array<std::uint16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

std::string_view trim_ascii(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The value of the charset parameter, unquoted, or empty.
std::string charset_parameter(std::string_view content_type) {
    size_t position = content_type.find(';');
    while (position != std::string_view::npos) {
        std::string_view rest = content_type.substr(position + 1);
        size_t next = rest.find(';');
        std::string_view parameter = trim_ascii(rest.substr(0, next));
        size_t equals = parameter.find('=');
        if (equals != std::string_view::npos &&
            to_ascii_lower(trim_ascii(parameter.substr(0, equals))) == "charset") {
            std::string_view value = trim_ascii(parameter.substr(equals + 1));
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            return std::string(value);
        }
        position = next == std::string_view::npos ? next : position + 1 + next;
    }
    return "";
}

Charset charset_of(std::string_view label) {
    if (label.empty()) return Charset::Utf8;
    for (std::string_view known : kUtf8Labels)
        if (label == known) return Charset::Utf8;
    for (std::string_view known : kWindows1252Labels)
        if (label == known) return Charset::Windows1252;
    return Charset::Other;
}

void append_utf8(std::string& out, std::uint32_t code_point) {
    if (code_point < 0x80) {
        out.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
}

std::string decode_windows1252(std::string_view body) {
    std::string out;
    out.reserve(body.size());
    for (char c : body) {
        auto byte = static_cast<std::uint8_t>(c);
        append_utf8(out, byte >= 0x80 && byte <= 0x9F ? kWindows1252High[byte - 0x80] : byte);
    }
    return out;
}

// A charset the system cannot convert reads as UTF-8, like an absent one.
std::string decode_with(std::string_view body, const std::string& charset) {
    if (auto text = platform::convert_to_utf8(body, charset)) return std::move(*text);
    return lossy_utf8(body);
}

}  // namespace

std::string decode_body_text(std::string_view body, std::string_view content_type) {
    // A byte order mark names the encoding itself, whatever the header says, and is
    // not part of the text.
    constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
    constexpr std::string_view kUtf16BigEndianMark = "\xFE\xFF";
    constexpr std::string_view kUtf16LittleEndianMark = "\xFF\xFE";
    if (body.starts_with(kUtf8Mark)) return lossy_utf8(body.substr(kUtf8Mark.size()));
    if (body.starts_with(kUtf16BigEndianMark)) return decode_with(body.substr(2), "UTF-16BE");
    if (body.starts_with(kUtf16LittleEndianMark)) return decode_with(body.substr(2), "UTF-16LE");
    std::string label = to_ascii_lower(charset_parameter(content_type));
    switch (charset_of(label)) {
        case Charset::Utf8:
            return lossy_utf8(body);
        case Charset::Windows1252:
            return decode_windows1252(body);
        case Charset::Other:
            return decode_with(body, label);
    }
    return lossy_utf8(body);
}

}  // namespace morvane
