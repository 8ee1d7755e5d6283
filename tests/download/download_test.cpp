#include "download/download.h"

#include <gtest/gtest.h>

#include "support/net_support.h"
#include "support/test_server.h"

namespace morvane::testing {
namespace {

using namespace std::chrono_literals;

const std::string kZip = std::string("PK\x03\x04", 4) + std::string(2000, 'z');
const std::string kLabel = "Downloading client update...";

class DownloadTest : public ::testing::Test {
protected:
    Result<std::string> download(const std::string& path, PayloadKind kind = PayloadKind::ZipArchive,
                                 std::optional<std::uint64_t> expected = std::nullopt) {
        auto client = client_with_timeout(m_timeout);
        return download_with_progress(&m_events, client, m_server.url(path), kLabel, expected, kind);
    }

    std::vector<Json> progress() const {
        std::vector<Json> payloads;
        for (const auto& [name, payload] : m_events.events()) {
            EXPECT_EQ(name, "download-progress");
            payloads.push_back(payload);
        }
        return payloads;
    }

    TestServer m_server;
    RecordingEvents m_events;
    std::chrono::milliseconds m_timeout = 20s;
};

TEST_F(DownloadTest, AnswersTheBodyAndEmitsTheFirstAndLastEvent) {
    m_server.serve("/client.jar", Reply{.body = kZip});
    auto body = download("/client.jar");
    ASSERT_TRUE(body.ok()) << body.error();
    EXPECT_EQ(*body, kZip);

    auto events = progress();
    ASSERT_GE(events.size(), 2u);
    Json first = events.front();
    EXPECT_EQ(first.dump(), R"({"percentage":0,"speed":0.0,"eta":0,"label":"Downloading client update..."})");
    Json last = events.back();
    EXPECT_EQ(last["percentage"], 100);
    EXPECT_EQ(last["eta"], 0);
    EXPECT_EQ(last["label"], kLabel);
    std::vector<std::string> keys;
    for (const auto& [key, value] : last.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"percentage", "speed", "eta", "label"}));
}

TEST_F(DownloadTest, StatusOutsideSuccessNamesTheStandardPhraseAndTheUrl) {
    struct Case {
        int status;
        std::string phrase;
    } cases[] = {
        {404, "Not Found"}, {500, "Internal Server Error"}, {302, "Found"}, {599, "<unknown status code>"}};
    for (const Case& c : cases) {
        std::string path = "/status/" + std::to_string(c.status);
        m_server.serve(path, Reply{.status = c.status, .body = kZip});
        auto body = download(path);
        ASSERT_FALSE(body.ok());
        EXPECT_EQ(body.error(), "Download failed: HTTP " + std::to_string(c.status) + " " + c.phrase +
                                    " from " + m_server.url(path));
    }
    EXPECT_TRUE(progress().empty());
}

TEST_F(DownloadTest, FailuresBeforeAndAfterTheHeadHaveTheirOwnTexts) {
    m_timeout = 400ms;
    m_server.serve("/slow-head", Reply{.body = kZip, .head_delay = 5s});
    m_server.serve("/slow-body", Reply{.body = kZip, .chunk_delay = 150ms, .chunk_size = 100});
    m_server.serve("/cut", Reply{.body = kZip, .stated_length = 100000});

    auto slow_head = download("/slow-head");
    ASSERT_FALSE(slow_head.ok());
    EXPECT_EQ(slow_head.error().rfind("Download failed: ", 0), 0u) << slow_head.error();
    EXPECT_TRUE(progress().empty());

    auto slow_body = download("/slow-body");
    ASSERT_FALSE(slow_body.ok());
    EXPECT_EQ(slow_body.error().rfind("Failed to read download stream: ", 0), 0u) << slow_body.error();

    m_timeout = 20s;
    auto cut = download("/cut");
    ASSERT_FALSE(cut.ok());
    EXPECT_EQ(cut.error().rfind("Failed to read download stream: ", 0), 0u) << cut.error();

    // A failed read has emitted the opening event and perhaps some while reading,
    // but never the closing one.
    auto events = progress();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front()["percentage"], 0);
    for (const Json& event : events) EXPECT_LT(event["percentage"], 100);
}

TEST_F(DownloadTest, RefusesBodiesOfTheWrongKindWithAPreview) {
    struct Case {
        std::string name;
        std::string body;
        PayloadKind kind;
        std::string error;  // empty: accepted
    } cases[] = {
        {"html", "<!DOCTYPE html>\r\n<html><body>Not here</body></html>", PayloadKind::ZipArchive,
         "Download from {url} is not a valid client JAR (got 51 bytes). Server may have returned an error "
         "page: "
         "<!DOCTYPE html>"},
        {"empty-zip", "", PayloadKind::ZipArchive,
         "Download from {url} is not a valid client JAR (got 0 bytes). Server may have returned an error "
         "page: "
         "(binary)"},
        {"three", "PK\x03", PayloadKind::ZipArchive,
         "Download from {url} is not a valid client JAR (got 3 bytes). Server may have returned an error "
         "page: PK\x03"},
        {"mixed-zip", std::string("PK\x03\x06", 4) + "rest", PayloadKind::ZipArchive, ""},
        {"short-installer", std::string("MZ") + std::string(1021, 'a'), PayloadKind::LauncherInstaller,
         "Launcher download from {url} looks incomplete (1023 bytes): MZ" + std::string(118, 'a')},
        {"empty-installer", "", PayloadKind::LauncherInstaller,
         "Launcher download from {url} looks incomplete (0 bytes): (empty)"},
        {"text-installer", "\nsecond line" + std::string(2000, ' '), PayloadKind::LauncherInstaller,
         "Download from {url} is not a valid launcher installer (got 2012 bytes): "},
        {"end-of-directory", std::string("PK\x05\x06", 4) + std::string(1996, '\0'),
         PayloadKind::LauncherInstaller, ""},
        {"elf",
         std::string("\x7F"
                     "ELF",
                     4) +
             std::string(1020, '\0'),
         PayloadKind::LauncherInstaller, ""},
        {"macho", std::string("\xCF\xFA\xED\xFE", 4) + std::string(1020, '\0'),
         PayloadKind::LauncherInstaller, ""},
    };
    for (const Case& c : cases) {
        std::string path = "/kind/" + c.name;
        m_server.serve(path, Reply{.status = 200, .body = c.body, .content_type = "text/html"});
        auto body = download(path, c.kind);
        if (c.error.empty()) {
            EXPECT_TRUE(body.ok()) << c.name << ": " << body.error();
            continue;
        }
        std::string expected = c.error;
        expected.replace(expected.find("{url}"), 5, m_server.url(path));
        ASSERT_FALSE(body.ok()) << c.name;
        EXPECT_EQ(body.error(), expected) << c.name;
    }
}

TEST_F(DownloadTest, ProgressTotalComesFromTheStatedLengthElseTheExpectedSize) {
    struct Case {
        std::string name;
        BodyLength length;
        std::optional<std::uint64_t> expected;
        std::string body;
        std::uint64_t last_percentage;
    } cases[] = {
        // A stated length above the expected size is refused, so the stated one wins from below.
        {"stated-wins", BodyLength::Stated, 4 * kZip.size(), kZip, 100},
        {"expected", BodyLength::Chunked, 4 * kZip.size(), kZip, 100},
        {"nothing-known", BodyLength::Chunked, std::nullopt, kZip, 100},
        {"nothing-at-all", BodyLength::Chunked, std::nullopt, "", 0},
    };
    for (const Case& c : cases) {
        RecordingEvents events;
        m_server.serve("/total/" + c.name, Reply{.body = c.body, .length = c.length});
        auto client = test_client();
        auto body = download_with_progress(&events, client, m_server.url("/total/" + c.name), kLabel,
                                           c.expected, PayloadKind::ZipArchive);
        auto all = events.events();
        ASSERT_EQ(all.size(), 2u) << c.name;
        EXPECT_EQ(all.front().second["percentage"], 0) << c.name;
        EXPECT_EQ(all.back().second["percentage"], c.last_percentage) << c.name;
        EXPECT_EQ(all.back().second["eta"], 0) << c.name;
    }
}

// Between the opening and the closing event the page hears how the bytes arrive,
// at most once every 100 ms.
TEST_F(DownloadTest, EmitsRateLimitedProgressWhileBytesArrive) {
    std::string slow = std::string("PK\x03\x04", 4) + std::string(996, 's');
    m_server.serve("/slow", Reply{.body = slow, .chunk_delay = 40ms, .chunk_size = 100});
    std::string fast = std::string("PK\x03\x04", 4) + std::string((8 << 20) - 4, 'f');
    m_server.serve("/fast", Reply{.body = fast, .chunk_size = 4096});

    auto slow_body = download("/slow");
    ASSERT_TRUE(slow_body.ok()) << slow_body.error();
    auto events = progress();
    ASSERT_GE(events.size(), 3u) << "no event between the first and the last";
    for (size_t i = 1; i + 1 < events.size(); ++i) {
        EXPECT_GE(events[i]["percentage"], events[i - 1]["percentage"]);
        EXPECT_GT(events[i]["percentage"], 0);
        EXPECT_LE(events[i]["percentage"], 100);  // the last piece may itself be reported
        EXPECT_EQ(events[i]["label"], kLabel);
    }
    EXPECT_EQ(events.back()["percentage"], 100);

    RecordingEvents fast_events;
    auto client = test_client();
    auto started = std::chrono::steady_clock::now();
    auto fast_body = download_with_progress(&fast_events, client, m_server.url("/fast"), kLabel, std::nullopt,
                                            PayloadKind::ZipArchive);
    auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(fast_body.ok()) << fast_body.error();
    EXPECT_EQ(fast_body->size(), fast.size());
    EXPECT_LE(fast_events.events().size(), 2u + static_cast<size_t>(took / 100ms));
}

// A head may announce any length; what is kept in memory follows what arrives.
TEST_F(DownloadTest, AnAbsurdStatedLengthNeitherCrashesNorSucceeds) {
    m_server.serve("/terabyte", Reply{.body = kZip, .stated_length = std::uint64_t{1} << 42});
    auto body = download("/terabyte", PayloadKind::ZipArchive, std::uint64_t{1} << 50);
    ASSERT_FALSE(body.ok());
    EXPECT_EQ(body.error().rfind("Failed to read download stream: ", 0), 0u) << body.error();
    ASSERT_EQ(progress().size(), 1u);
}

// A download with an expected size may not pass it: the transfer stops in the piece
// that would, or at a head that announces more, with the text of a failed read.
TEST_F(DownloadTest, ABodyPastTheExpectedSizeIsRefusedAsItArrives) {
    EndlessBody endless(m_server, "/endless", "PK\x03\x04");
    m_server.serve("/client.jar", Reply{.body = kZip});
    m_server.serve("/chunked.jar", Reply{.body = kZip, .length = BodyLength::Chunked});
    const std::uint64_t size = kZip.size();
    struct Case {
        std::string path;
        std::uint64_t expected;
        bool refused;
    } cases[] = {
        {"/client.jar", size, false},    {"/chunked.jar", size, false},    {"/client.jar", size * 2, false},
        {"/client.jar", size - 1, true}, {"/chunked.jar", size - 1, true}, {"/endless", 100000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " expecting " + std::to_string(c.expected));
        RecordingEvents events;
        auto client = test_client();
        auto body = download_with_progress(&events, client, m_server.url(c.path), kLabel, c.expected,
                                           PayloadKind::ZipArchive);
        if (!c.refused) {
            EXPECT_TRUE(body.ok()) << body.error();
            continue;
        }
        ASSERT_FALSE(body.ok());
        EXPECT_EQ(body.error(),
                  "Failed to read download stream: Response body exceeds the expected size of " +
                      std::to_string(c.expected) + " bytes");
        for (const auto& [name, payload] : events.events()) EXPECT_LT(payload["percentage"], 100);
    }
    EXPECT_LT(endless.written(), std::size_t{64} << 20);
}

TEST_F(DownloadTest, ANullEventSinkIsAllowed) {
    m_server.serve("/client.jar", Reply{.body = kZip});
    auto client = test_client();
    auto body = download_with_progress(nullptr, client, m_server.url("/client.jar"), kLabel, std::nullopt,
                                       PayloadKind::ZipArchive);
    EXPECT_TRUE(body.ok());
}

}  // namespace
}  // namespace morvane::testing
