#include <gtest/gtest.h>

#include "updates/body_text.h"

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
        {"\xEF\xBB\xBF" "42", "text/plain; charset=latin1", "42"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content_type);
        EXPECT_EQ(decode_body_text(c.body, c.content_type), c.expected);
    }
}

}  // namespace
}  // namespace morvane
