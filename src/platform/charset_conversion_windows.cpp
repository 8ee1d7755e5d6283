#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/charset_conversion.h"
#include "platform/wide_text.h"

// Windows converts by code page number, not by name: the names web servers send are
// looked up here. UTF-16 is not a code page the conversion functions take, so it is
// decoded here as well.

namespace morvane::platform {
namespace {

constexpr std::wstring_view kReplacement = L"\uFFFD";

struct NamedCodePage {
    std::string_view name;
    UINT code_page;
};

constexpr NamedCodePage kCodePages[] = {
    {"utf-8", 65001},        {"utf8", 65001},        {"us-ascii", 20127},    {"ascii", 20127},
    {"iso-8859-1", 28591},   {"iso8859-1", 28591},   {"latin1", 28591},      {"l1", 28591},
    {"iso-8859-2", 28592},   {"iso8859-2", 28592},   {"latin2", 28592},      {"l2", 28592},
    {"iso-8859-3", 28593},   {"latin3", 28593},      {"iso-8859-4", 28594},  {"latin4", 28594},
    {"iso-8859-5", 28595},   {"iso-8859-6", 28596},  {"iso-8859-7", 28597},  {"iso-8859-8", 28598},
    {"iso-8859-9", 28599},   {"latin5", 28599},      {"iso-8859-13", 28603}, {"iso-8859-15", 28605},
    {"latin-9", 28605},      {"windows-1250", 1250}, {"windows-1251", 1251}, {"windows-1252", 1252},
    {"windows-1253", 1253},  {"windows-1254", 1254}, {"windows-1255", 1255}, {"windows-1256", 1256},
    {"windows-1257", 1257},  {"windows-1258", 1258}, {"cp1250", 1250},       {"cp1251", 1251},
    {"cp1252", 1252},        {"cp1253", 1253},       {"cp1254", 1254},       {"cp1257", 1257},
    {"koi8-r", 20866},       {"koi8-u", 21866},      {"ibm866", 866},        {"cp866", 866},
    {"macintosh", 10000},    {"shift_jis", 932},     {"shift-jis", 932},     {"sjis", 932},
    {"ms_kanji", 932},       {"windows-31j", 932},   {"cp932", 932},         {"euc-jp", 20932},
    {"iso-2022-jp", 50220},  {"gbk", 936},           {"gb2312", 936},        {"cp936", 936},
    {"gb18030", 54936},      {"big5", 950},          {"cp950", 950},         {"euc-kr", 949},
    {"ks_c_5601-1987", 949}, {"cp949", 949},
};

enum class Utf16Order { Little, Big };

std::string lower(std::string_view text) {
    std::string result(text);
    std::ranges::transform(result, result.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
    return result;
}

// UTF-16 by hand: an unpaired surrogate or an odd byte at the end each become U+FFFD.
std::wstring decode_utf16(std::string_view bytes, Utf16Order order) {
    std::wstring text;
    text.reserve(bytes.size() / 2 + 1);
    auto unit_at = [&](size_t at) {
        auto first = static_cast<std::uint8_t>(bytes[at]);
        auto second = static_cast<std::uint8_t>(bytes[at + 1]);
        return static_cast<wchar_t>(order == Utf16Order::Little ? first | (second << 8)
                                                                : (first << 8) | second);
    };
    size_t at = 0;
    for (; at + 1 < bytes.size(); at += 2) {
        wchar_t unit = unit_at(at);
        bool high = unit >= 0xD800 && unit <= 0xDBFF;
        bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        if (high && at + 3 < bytes.size()) {
            wchar_t next = unit_at(at + 2);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                text += unit;
                text += next;
                at += 2;
                continue;
            }
        }
        if (high || low)
            text += kReplacement;
        else
            text += unit;
    }
    if (at < bytes.size()) text += kReplacement;
    return text;
}

// A code page's conversion, each unit that does not decode becoming U+FFFD. The whole
// text is tried at once; only text with a bad sequence is gone through unit by unit.
std::wstring decode_code_page(std::string_view bytes, UINT code_page) {
    auto convert = [&](std::string_view piece, DWORD flags, std::wstring& out) {
        int size =
            MultiByteToWideChar(code_page, flags, piece.data(), static_cast<int>(piece.size()), nullptr, 0);
        if (size <= 0) return false;
        size_t start = out.size();
        out.resize(start + static_cast<size_t>(size));
        MultiByteToWideChar(code_page, flags, piece.data(), static_cast<int>(piece.size()),
                            out.data() + start, size);
        return true;
    };
    std::wstring text;
    if (bytes.empty()) return text;
    // Some code pages (the ISO-2022 ones) take no flags at all.
    const DWORD strict = code_page == 50220 ? 0 : MB_ERR_INVALID_CHARS;
    if (convert(bytes, strict, text)) return text;
    for (size_t at = 0; at < bytes.size();) {
        size_t unit =
            IsDBCSLeadByteEx(code_page, static_cast<BYTE>(bytes[at])) && at + 1 < bytes.size() ? 2 : 1;
        if (convert(bytes.substr(at, unit), strict, text)) {
            at += unit;
        } else {
            text += kReplacement;
            at += 1;
        }
    }
    return text;
}

}  // namespace

std::optional<std::string> convert_to_utf8(std::string_view bytes, std::string_view charset) {
    const std::string name = lower(charset);
    // As the Linux build's converter does, UTF-16 without a byte order mark is big-endian.
    if (name == "utf-16" || name == "utf-16be") return narrow(decode_utf16(bytes, Utf16Order::Big));
    if (name == "utf-16le") return narrow(decode_utf16(bytes, Utf16Order::Little));
    for (const auto& known : kCodePages)
        if (known.name == name) return narrow(decode_code_page(bytes, known.code_page));
    return std::nullopt;
}

}  // namespace morvane::platform
