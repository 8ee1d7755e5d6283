#include "net/body_text.h"

#include <gtest/gtest.h>

#include <string>

namespace morvane {
namespace {

TEST(BodyText, DecodesWithTheDeclaredCharset) {
    struct Case {
        const char* body;
        const char* content_type;
        const char* expected;
    };
    const Case cases[] = {
        {"v\xC3\xA9rsion 42", "", "v\xC3\xA9rsion 42"},
        {"v\xC3\xA9rsion", "text/plain; charset=utf-8", "v\xC3\xA9rsion"},
        {"v\xE9rsion", "text/plain; charset=ISO-8859-1", "v\xC3\xA9rsion"},
        {"v\xE9rsion", "text/plain;charset=\"latin1\"", "v\xC3\xA9rsion"},
        {"price \x80", "text/plain; format=flowed; charset=windows-1252", "price \xE2\x82\xAC"},
        {"v\xE9rsion", "text/plain", "v\xEF\xBF\xBDrsion"},
        {"v\xE9rsion", "text/plain; charset=klingon", "v\xEF\xBF\xBDrsion"},
        {"\xEF\xBB\xBF"
         "42",
         "text/plain; charset=latin1", "42"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content_type);
        EXPECT_EQ(decode_body_text(c.body, c.content_type), c.expected);
    }
}

// Any charset the system can convert is honoured, and a byte order mark names the
// encoding whatever the header says. Bytes that do not decode become U+FFFD, one
// for each code unit of the charset.
TEST(BodyText, DecodesAnyCharsetTheSystemKnows) {
    struct Case {
        const char* what;
        std::string body;
        const char* content_type;
        const char* expected;
    };
    const Case cases[] = {
        {"iso-8859-2", "wersja \xB1\xE6", "text/plain; charset=ISO-8859-2", "wersja \xC4\x85\xC4\x87"},
        {"latin2 label", "\xB1", "text/plain; charset=latin2", "\xC4\x85"},
        {"utf-16 little-endian mark",
         std::string("\xFF\xFE"
                     "4\0"
                     "2\0"
                     "\xE9\0",
                     8),
         "text/plain; charset=utf-16", "42\xC3\xA9"},
        {"utf-16 big-endian mark",
         std::string("\xFE\xFF"
                     "\0"
                     "4"
                     "\0"
                     "2",
                     6),
         "text/plain; charset=UTF-16", "42"},
        {"mark against the header",
         std::string("\xFF\xFE"
                     "4\0"
                     "2\0",
                     6),
         "text/plain; charset=iso-8859-1", "42"},
        {"mark without a header",
         std::string("\xFE\xFF"
                     "\0"
                     "4",
                     4),
         "", "4"},
        {"lone surrogate",
         std::string("\xFF\xFE"
                     "\0\xD8"
                     "4\0",
                     6),
         "text/plain; charset=utf-16",
         "\xEF\xBF\xBD"
         "4"},
        {"odd byte at the end",
         std::string("\xFF\xFE"
                     "4\0"
                     "2",
                     5),
         "text/plain; charset=utf-16", "4\xEF\xBF\xBD"},
        {"shift_jis", "\x82\xA0\x82 1", "text/plain; charset=Shift_JIS", "\xE3\x81\x82\xEF\xBF\xBD 1"},
        {"not a charset name", "v\xE9", "text/plain; charset=\"iso-8859-2//IGNORE\"", "v\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decode_body_text(c.body, c.content_type), c.expected);
    }
}

}  // namespace
}  // namespace morvane
