/*
 * Checks how a page's built-in files are served: which table entry answers a request path, which
 * content type and policy go with it, and which errors come back. A small table is compressed with
 * Brotli in the test itself, so a request runs through lookup, fallback and decompression down to
 * the original text. The first two tests share one table built on first use, while the failure
 * test builds its own. The last test compares the policy text made from the settings as one exact
 * string.
 */
#include "shell/asset_server.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/settings.h"
#include "shell/content_policy.h"

namespace morvane::shell {
namespace {

// A table like the generated one, built from plain texts in the test.
class Files {
public:
    Files(std::initializer_list<std::pair<std::string, std::string>> files) {
        for (const auto& [path, text] : files) m_sources.push_back({path, text, compress(text)});
        // The table is filled in a second loop, once m_sources has stopped growing. Filling it in
        // the first loop would let a later push_back move the strings that earlier entries point
        // to.
        for (const auto& source : m_sources)
            m_table.push_back({source.path, source.compressed, source.text.size()});
    }
    AssetTable table() const { return m_table; }

private:
    struct Source {
        std::string path, text, compressed;
    };
    static std::string compress(const std::string& text) {
        // The buffer starts at Brotli's upper bound for the input, size carries that capacity in
        // and the written length out, and the final resize cuts the unused tail.
        std::string out(BrotliEncoderMaxCompressedSize(text.size()) + 16, '\0');
        size_t size = out.size();
        BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                              reinterpret_cast<const uint8_t*>(text.data()), &size,
                              reinterpret_cast<uint8_t*>(out.data()));
        out.resize(size);
        return out;
    }
    std::vector<Source> m_sources;  // reserved before the table points into it
    std::vector<EmbeddedAsset> m_table;
};

const Files& page() {
    // The icon's length of 6 is given because its text holds a zero byte, where a plain literal
    // would end after four bytes.
    static const Files files = {
        {"index.html", "<p>root</p>"},      {"about.html", "<p>about</p>"},
        {"docs/index.html", "<p>docs</p>"}, {"assets/app.js", "console.log('app')"},
        {"assets/app.css", "body{}"},       {"icon.png", std::string("\x89PNG\0\x01", 6)},
        {"my file.txt", "spaced"},
    };
    return files;
}

constexpr const char* kPolicy = "default-src 'self'";

TEST(AssetServer, AnswersThePathThenEachFallbackInOrder) {
    struct Case {
        const char* request;
        const char* served;
        const char* body;
        const char* notice;  // nullptr: the requested file itself exists
    } cases[] = {
        {"/assets/app.js", "assets/app.js", "console.log('app')", nullptr},
        {"/", "index.html", "<p>root</p>", nullptr},
        {"", "index.html", "<p>root</p>", nullptr},
        {"/index.html", "index.html", "<p>root</p>", nullptr},
        {"/my%20file.txt", "my file.txt", "spaced", nullptr},
        {"/about", "about.html", "<p>about</p>", "Asset `about` not found; fallback to about.html"},
        {"/docs", "docs/index.html", "<p>docs</p>", "Asset `docs` not found; fallback to docs.html"},
        {"/docs/", "docs/index.html", "<p>docs</p>", "Asset `docs/` not found; fallback to docs/.html"},
        {"/players/42/stats", "index.html", "<p>root</p>",
         "Asset `players/42/stats` not found; fallback to players/42/stats.html"},
        {"/ASSETS/APP.JS", "index.html", "<p>root</p>",
         "Asset `ASSETS/APP.JS` not found; fallback to ASSETS/APP.JS.html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        // The table has no docs.html, so /docs goes from docs to docs.html to docs/index.html. Its
        // notice still names docs.html, the first fallback tried, not the file served.
        // /ASSETS/APP.JS ends at the root document because paths match by case.
        auto served = serve_asset(page().table(), c.request, kPolicy);
        ASSERT_TRUE(served.ok()) << served.error();
        EXPECT_EQ(served->path, c.served);
        EXPECT_EQ(served->body, c.body);
        if (c.notice == nullptr) {
            EXPECT_FALSE(served->fallback_notice.has_value());
        } else {
            // value_or turns an absent notice into an empty text, so the check fails with a
            // readable difference instead of reading an empty optional.
            EXPECT_EQ(served->fallback_notice.value_or(""), c.notice);
        }
    }
}

TEST(AssetServer, PutsThePolicyOnHtmlOnlyAndNamesEachType) {
    struct Case {
        const char* request;
        const char* type;
        bool has_policy;
    } cases[] = {
        {"/", "text/html", true},
        {"/about", "text/html", true},
        {"/assets/app.js", "text/javascript", false},
        {"/assets/app.css", "text/css", false},
        {"/icon.png", "image/png", false},
        {"/my%20file.txt", "text/plain", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        auto served = serve_asset(page().table(), c.request, kPolicy);
        ASSERT_TRUE(served.ok()) << served.error();
        EXPECT_EQ(served->content_type, c.type);
        EXPECT_EQ(served->content_security_policy.has_value(), c.has_policy);
        if (c.has_policy) {
            EXPECT_EQ(*served->content_security_policy, kPolicy);
        }
    }
    // Types are also checked without a table. The extension is matched whatever its case, unlike
    // the path, and a name without an extension gets the general binary type.
    EXPECT_EQ(content_type_for("assets/font.woff2"), "font/woff2");
    EXPECT_EQ(content_type_for("assets/Backdrop.JPG"), "image/jpeg");
    EXPECT_EQ(content_type_for("LICENSE"), "application/octet-stream");
}

TEST(AssetServer, FailsOnlyWithoutARootDocumentOrOnDamagedBytes) {
    // With no index.html even the last fallback has nothing to serve, so the request for the root
    // is an error.
    const Files no_root = {{"assets/app.js", "x"}};
    auto missing = serve_asset(no_root.table(), "/", kPolicy);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "the page has no index.html");

    // This entry is written by hand because Files would compress the text properly. Its last field
    // is the unpacked size, here 40, as in the tables Files builds.
    const EmbeddedAsset damaged[] = {{"index.html", "not brotli at all", 40}};
    auto broken = serve_asset(damaged, "/", kPolicy);
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error(), "built-in file `index.html` is damaged");
}

TEST(ContentPolicy, NamesTheOriginsInDirectiveOrder) {
    // The chat invite origin is set yet must not appear in the policy, and the forum origin
    // belongs in connect-src alone.
    Settings settings;
    settings.website_origin = "https://site.test";
    settings.alt_website_origin = "https://www.site.test";
    settings.content_host = "https://cdn.site.test";
    settings.forum_origin = "https://forum.site.test";
    settings.chat_invite_origin = "https://chat.test";
    EXPECT_EQ(content_security_policy(settings),
              "default-src 'self'; "
              "connect-src 'self' https://site.test https://www.site.test https://cdn.site.test "
              "https://forum.site.test; "
              "img-src 'self' data: blob: https://site.test https://www.site.test https://cdn.site.test; "
              "style-src 'self' 'unsafe-inline'; "
              "font-src 'self' data:; "
              "script-src 'self' 'unsafe-inline'");
}

}  // namespace
}  // namespace morvane::shell
