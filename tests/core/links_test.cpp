/*
 * Checks which addresses the open_url command passes to the external opener, which links
 * get_site_links builds, and how matches_open_pattern judges raw strings. The Links cases put
 * fixed origins into m_settings, run commands in process through invoke or invoke_json, and then
 * read m_opener to see what was really opened. The OpenPattern cases need no fixture: they call
 * the pattern function directly, against std::regex for short input and against fixed answers for
 * very long input.
 */
#include <gtest/gtest.h>

#include <regex>

#include "core/open_facility.h"
#include "store_fixture.h"

namespace morvane::testing {
namespace {

class Links : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // The origins have no trailing slash, and the expected site links are these values with a
        // path such as /store put straight after them. Each setting has its own host, so a row in
        // the address table can match through one of them only.
        m_settings.website_origin = "https://site.test";
        m_settings.alt_website_origin = "https://www.site.test";
        m_settings.forum_origin = "https://forum.site.test";
        m_settings.content_host = "https://cdn.site.test";
        m_settings.chat_invite_origin = "https://invite.chat.test";
        m_settings.chat_invite_code = "abc123";
        m_settings.chat_service_origin = "https://chat.test";
    }

    // Builds the arguments as a Json object rather than as text, so an address holding quotes or
    // backslashes needs no escaping on its way to the command.
    Answer open(const std::string& url) {
        Json arguments = Json::object();
        arguments["url"] = url;
        return invoke_json("open_url", arguments);
    }
};

TEST_F(Links, OpensOnlyAddressesOnTheAllowlistUnchanged) {
    struct Case {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://site.test", true},
        {"https://www.site.test", true},
        {"https://site.test/", true},
        {"https://site.test/store", true},
        {"https://www.site.test/vote?x=1", true},
        {"https://site.test/updates/ any slug \"<>/../%2e", true},
        // Nothing is trimmed: a trailing space after the path is part of the path.
        {"https://site.test/store ", true},
        {"https://forum.site.test/t/123", true},
        {"https://forum.site.test/", true},
        {"https://cdn.site.test/file.zip", true},
        {"https://invite.chat.test/abc123", true},
        {"https://chat.test/channels/1", true},
        {"https://forum.site.test", false},
        {"https://cdn.site.test", false},
        {"https://invite.chat.test", false},
        {"https://chat.test", false},
        {"https://SITE.test/store", false},
        {"HTTPS://site.test", false},
        {"http://site.test/store", false},
        {" https://site.test/store", false},
        {"https://site.test ", false},
        {"https://site.test.evil.test/", false},
        {"https://site.test@evil.test/", false},
        {"https://forum.site.test.evil.test/x", false},
        {"https://site.tes", false},
        {"https://site.testing/x", false},
        {"mailto:someone", false},
        {"tel:123456", false},
        {"", false},
        {"/store", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // One opener serves all rows, so its record is emptied to keep an earlier address from
        // counting for this one.
        m_opener->opened.clear();
        auto answer = open(c.url);
        if (c.allowed) {
            ASSERT_TRUE(answer.ok) << answer.error;
            EXPECT_TRUE(answer.value.is_null());
            // Comparing the whole vector proves both that the opener was called exactly once and
            // that the address reached it byte for byte.
            EXPECT_EQ(m_opener->opened, std::vector<std::string>{c.url});
        } else {
            EXPECT_EQ(answer.error, "URL is not allowed");
            // A refusal has to come before the opener is called, not merely be reported
            // afterwards.
            EXPECT_TRUE(m_opener->opened.empty());
        }
    }
}

TEST_F(Links, OpenerFailureAndBadArgumentsAreReported) {
    // The failure text stays set for the rest of the test, but the two calls with bad arguments
    // never get as far as the opener and so report their own errors.
    m_opener->failure = "no browser";
    EXPECT_EQ(open("https://site.test/store").error, "Failed to open URL: no browser");
    EXPECT_EQ(invoke("open_url", "{}").error,
              "invalid args `url` for command `open_url`: command open_url missing required key url");
    EXPECT_EQ(invoke("open_url", R"({"url":5})").error,
              "invalid args `url` for command `open_url`: invalid type: integer `5`, expected a string");
    // The recording opener notes an address before it fails, so the first call is listed; a second
    // entry would mean that a call with bad arguments had got through.
    EXPECT_EQ(m_opener->opened, std::vector<std::string>{"https://site.test/store"});
}

TEST_F(Links, SiteLinksAreBuiltFromTheOrigins) {
    const char* expected =
        R"({"website":"https://site.test","store":"https://site.test/store","vote":"https://site.test/vote",)"
        R"("discord":"https://invite.chat.test/abc123","forums":"https://forum.site.test",)"
        R"("updates":"https://site.test/updates"})";
    // Comparing the compact text fixes the order of the keys as well as their values.
    EXPECT_EQ(dump_compact(invoke("get_site_links").value), expected);
    // An argument the command does not know is ignored rather than refused.
    EXPECT_EQ(dump_compact(invoke("get_site_links", R"({"x":1})").value), expected);
    // Every link but the forum's passes the allowlist; the forum origin needs a path.
    const Json links = invoke("get_site_links").value;
    for (const auto& [name, link] : links.items()) {
        SCOPED_TRACE(name);
        // The forum link is expected to be refused, so this also fails if a bare forum origin
        // starts to be accepted.
        EXPECT_EQ(open(link.get<std::string>()).ok, name != "forums");
    }
}

// The open facility's pattern, judged by the regular expression it is written as
// wherever that is safe to run: ordinary addresses must get exactly its answer.
TEST(OpenPattern, JudgesOrdinaryAddressesAsTheRegularExpressionDoes) {
    const std::regex reference(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
    struct Case {
        // A std::string rather than a char pointer, because two rows contain a zero byte; their
        // explicit length of 10 keeps the text from being cut there.
        std::string url;
        bool matches;
    } cases[] = {
        {"https://site.test/store", true},
        {"http://site.test", true},
        {"https://a/", true},
        {"https://ab", true},
        {"https://a b", true},
        {"https://a\tb", true},
        {"https://_x", true},
        {"https://9", false},
        {"https://a", false},
        {"https://", false},
        {"https:// site.test", false},
        {"https://.site.test", false},
        {"https://-site.test", false},
        {"https://\xC3\xA9t\xC3\xA9.test", false},
        {"https://a\xC3\xA9", true},
        {"https://a\n", false},
        {"https://a\nb", false},
        {"https://a\r\n", false},
        {"https://ab\n", true},
        {"https://ab\ncd", true},
        {"https://a\x7F", true},
        {std::string("https://a\0", 10), true},
        {std::string("https://\0a", 10), false},
        {"https:/site.test", false},
        {"https:site.test", false},
        {"httpss://site.test", false},
        {"HTTPS://site.test", false},
        {"ftp://site.test", false},
        {" https://site.test", false},
        {"\nhttps://site.test", false},
        {"xhttps://site.test", false},
        {"mailto:someone@site.test", true},
        {"mailto:ab", true},
        {"mailto:a", false},
        {"mailto:", false},
        {"mailto:@site.test", false},
        {"MAILTO:someone", false},
        {"tel:123456", true},
        {"tel:+123456", false},
        {"tel:12", true},
        {"tel:1", false},
        {"", false},
        {"https", false},
    };
    for (const auto& c : cases) {
        // PrintToString escapes control bytes, so a failing row can be read in the output.
        SCOPED_TRACE(::testing::PrintToString(c.url));
        // The row is first held against the regular expression, which tells a wrong expectation
        // apart from a wrong matches_open_pattern.
        EXPECT_EQ(std::regex_search(c.url, reference), c.matches) << "the table itself is wrong";
        EXPECT_EQ(matches_open_pattern(c.url), c.matches);
    }
    // Every single byte in the two places the answer hinges on.
    for (int byte = 0; byte < 256; ++byte) {
        // The first address puts the byte where a word character is required, the second where
        // anything but a line end will do. A hyphen, for example, fails in the first and passes in
        // the second.
        for (const std::string& url :
             {"https://" + std::string(1, char(byte)) + "b", "https://a" + std::string(1, char(byte))}) {
            SCOPED_TRACE(::testing::PrintToString(url));
            EXPECT_EQ(matches_open_pattern(url), std::regex_search(url, reference));
        }
    }
}

// A news item's slug can make an address of any length; the answer must not cost
// stack in proportion to it.
TEST(OpenPattern, AnswersForAddressesOfAnyLength) {
    const std::string slug(150'000, 'a');
    EXPECT_TRUE(matches_open_pattern("https://site.test/updates/" + slug));
    EXPECT_TRUE(matches_open_pattern("mailto:" + slug));
    // The word character and the one after it come early in the host, so the long run of line
    // breaks behind them changes nothing.
    EXPECT_TRUE(matches_open_pattern("https://site.test/updates/" + std::string(150'000, '\n')));
    // Here the line break stands where the first word character must be, and no amount of text
    // after it can make up for that.
    EXPECT_FALSE(matches_open_pattern("https://\n" + slug));
    EXPECT_FALSE(matches_open_pattern("ftp://" + slug));
}

}  // namespace
}  // namespace morvane::testing
