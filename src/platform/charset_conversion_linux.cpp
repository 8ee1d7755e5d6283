#include <iconv.h>

#include <algorithm>
#include <cerrno>

#include "platform/charset_conversion.h"

namespace morvane::platform {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

class Converter {
public:
    Converter(const std::string& to, const std::string& from)
        : m_handle(::iconv_open(to.c_str(), from.c_str())) {}
    ~Converter() {
        if (valid()) ::iconv_close(m_handle);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // iconv_open's failure value is the handle type's -1, which only a cast can spell.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    bool valid() const { return m_handle != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return m_handle; }

private:
    iconv_t m_handle;
};

// Only plain names reach the converter: glibc reads suffixes such as "//IGNORE" as
// switches of its own, and a server's header must not pick those.
bool is_charset_name(std::string_view name) {
    if (name.empty() || name.size() > 40) return false;
    return std::ranges::all_of(name, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '_' || c == '.' || c == ':' || c == '+';
    });
}

// The bytes one code unit of the charset takes, so that a unit that does not decode
// is stepped over whole: two blanks take one unit more than one blank (a byte order
// mark the charset may write first cancels out).
size_t code_unit_size(const std::string& charset) {
    // A fresh converter each time, as some write the mark only once per conversion.
    auto encoded_size = [&](size_t blanks) -> size_t {
        Converter encoder(charset, "UTF-8");
        char input[2] = {' ', ' '};
        char output[32];
        char* in = input;
        size_t in_left = blanks;
        char* out = output;
        size_t out_left = sizeof output;
        if (!encoder.valid() ||
            ::iconv(encoder.get(), &in, &in_left, &out, &out_left) == static_cast<size_t>(-1))
            return 0;
        return sizeof output - out_left;
    };
    size_t one = encoded_size(1);
    size_t two = encoded_size(2);
    return two > one ? two - one : 1;
}

}  // namespace

std::optional<std::string> convert_to_utf8(std::string_view bytes, std::string_view charset) {
    if (!is_charset_name(charset)) return std::nullopt;
    const std::string name(charset);
    Converter decoder("UTF-8", name);
    if (!decoder.valid()) return std::nullopt;
    const size_t unit = code_unit_size(name);
    std::string text;
    text.reserve(bytes.size() + bytes.size() / 2);
    char* in = const_cast<char*>(bytes.data());
    size_t in_left = bytes.size();
    char buffer[4096];
    while (in_left > 0) {
        char* out = buffer;
        size_t out_left = sizeof buffer;
        size_t done = ::iconv(decoder.get(), &in, &in_left, &out, &out_left);
        int error = errno;
        text.append(buffer, static_cast<size_t>(out - buffer));
        if (done != static_cast<size_t>(-1) || error == E2BIG) continue;
        text += kReplacement;
        // Anything but a bad sequence means the input ends inside one.
        if (error != EILSEQ) break;
        size_t skipped = std::min(unit, in_left);
        in += skipped;
        in_left -= skipped;
    }
    return text;
}

}  // namespace morvane::platform
