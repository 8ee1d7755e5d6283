#include <gtest/gtest.h>

#include "store/store_fixture.h"

namespace morvane::testing {
namespace {

class Links : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        m_settings.website_origin = "https://site.test";
        m_settings.alt_website_origin = "https://www.site.test";
        m_settings.forum_origin = "https://forum.site.test";
        m_settings.content_host = "https://cdn.site.test";
        m_settings.chat_invite_origin = "https://invite.chat.test";
        m_settings.chat_invite_code = "abc123";
        m_settings.chat_service_origin = "https://chat.test";
    }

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
        m_opener->opened.clear();
        auto answer = open(c.url);
        if (c.allowed) {
            ASSERT_TRUE(answer.ok) << answer.error;
            EXPECT_TRUE(answer.value.is_null());
            EXPECT_EQ(m_opener->opened, std::vector<std::string>{c.url});
        } else {
            EXPECT_EQ(answer.error, "URL is not allowed");
            EXPECT_TRUE(m_opener->opened.empty());
        }
    }
}

TEST_F(Links, OpenerFailureAndBadArgumentsAreReported) {
    m_opener->failure = "no browser";
    EXPECT_EQ(open("https://site.test/store").error, "Failed to open URL: no browser");
    EXPECT_EQ(invoke("open_url", "{}").error,
              "invalid args `url` for command `open_url`: command open_url missing required key url");
    EXPECT_EQ(invoke("open_url", R"({"url":5})").error,
              "invalid args `url` for command `open_url`: invalid type: integer `5`, expected a string");
    EXPECT_EQ(m_opener->opened, std::vector<std::string>{"https://site.test/store"});
}

TEST_F(Links, SiteLinksAreBuiltFromTheOrigins) {
    const char* expected =
        R"({"website":"https://site.test","store":"https://site.test/store","vote":"https://site.test/vote",)"
        R"("discord":"https://invite.chat.test/abc123","forums":"https://forum.site.test",)"
        R"("updates":"https://site.test/updates"})";
    EXPECT_EQ(dump_compact(invoke("get_site_links").value), expected);
    EXPECT_EQ(dump_compact(invoke("get_site_links", R"({"x":1})").value), expected);
    // Every link but the forum's passes the allowlist; the forum origin needs a path.
    const Json links = invoke("get_site_links").value;
    for (const auto& [name, link] : links.items()) {
        SCOPED_TRACE(name);
        EXPECT_EQ(open(link.get<std::string>()).ok, name != "forums");
    }
}

}  // namespace
}  // namespace morvane::testing
