#include "updates/publisher_serials.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "support/sandbox.h"

namespace morvane::testing {
namespace {

class PublisherSerials : public SandboxedTest {
protected:
    std::filesystem::path record() const { return local_dir() / "publisher_serials.json"; }
};

TEST_F(PublisherSerials, OnlyEverRisePerPath) {
    EXPECT_EQ(highest_seen_serial(folders(), "/manifest.json"), 0u);
    struct Step {
        const char* path;
        std::uint64_t serial;
        std::uint64_t manifest_after;
        std::uint64_t news_after;
    } steps[] = {
        {"/manifest.json", 1765800000, 1765800000, 0},
        {"/api/updates/latest", 7, 1765800000, 7},
        {"/manifest.json", 1765799999, 1765800000, 7},
        {"/manifest.json", 18446744073709551615u, 18446744073709551615u, 7},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.path) + " " + std::to_string(step.serial));
        record_seen_serial(folders(), step.path, step.serial);
        EXPECT_EQ(highest_seen_serial(folders(), "/manifest.json"), step.manifest_after);
        EXPECT_EQ(highest_seen_serial(folders(), "/api/updates/latest"), step.news_after);
    }
    EXPECT_EQ(read_text(record()),
              "{\n  \"/manifest.json\": 18446744073709551615,\n  \"/api/updates/latest\": 7\n}");
}

TEST_F(PublisherSerials, AnUnusableRecordCountsAsNothingSeen) {
    struct Case {
        const char* stored;
        bool set_aside;  // kept beside the new record for a look by hand
    } cases[] = {
        {"{\"/manifest.json\": 5", true},
        {"[5]", true},
        {"{\"/manifest.json\": -5, \"/api/updates/latest\": 2}", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        std::filesystem::remove_all(local_dir());
        write_text(record(), c.stored);
        EXPECT_EQ(highest_seen_serial(folders(), "/manifest.json"), 0u);
        record_seen_serial(folders(), "/manifest.json", 3);
        EXPECT_EQ(highest_seen_serial(folders(), "/manifest.json"), 3u);
        const auto aside = local_dir() / "publisher_serials.json.unreadable";
        EXPECT_EQ(std::filesystem::exists(aside), c.set_aside);
        if (c.set_aside) EXPECT_EQ(read_text(aside), c.stored);
    }
    EXPECT_EQ(highest_seen_serial(folders(), "/api/updates/latest"), 2u);
}

// The launcher's start-up checks run side by side, each recording the serial of its
// own document: no record may be lost to another's write.
TEST_F(PublisherSerials, CommandsSideBySideKeepEveryPath) {
    constexpr int kPaths = 8;
    std::vector<std::thread> commands;
    for (int i = 0; i < kPaths; ++i) {
        commands.emplace_back([this, i] {
            for (std::uint64_t serial = 1; serial <= 5; ++serial)
                record_seen_serial(folders(), "/document-" + std::to_string(i), serial);
        });
    }
    for (auto& command : commands) command.join();
    for (int i = 0; i < kPaths; ++i)
        EXPECT_EQ(highest_seen_serial(folders(), "/document-" + std::to_string(i)), 5u) << i;
}

}  // namespace
}  // namespace morvane::testing
