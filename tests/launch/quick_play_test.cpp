/*
 * Calls the quick play command in process with JSON text, and checks its answer together with the
 * lines it leaves in the launcher log. The log shows how far a call got: it stays empty when the
 * arguments are refused and names a client once its launch is attempted. No test here waits for a
 * client to record a run.
 */
#include "launch/quick_play.h"

#include <gtest/gtest.h>

#include "launch_fixture.h"

namespace morvane::testing {
namespace {

class QuickPlayTest : public LaunchTest {
protected:
    CommandAnswer call(const std::string& arguments_text) const {
        Json arguments = Json::parse(arguments_text);
        return launch_quick_play_command(CommandCall("launch_quick_play", arguments),
                                         CommandContext{Settings{}, folders(), nullptr, nullptr});
    }
};

TEST_F(QuickPlayTest, RefusesWithoutClientOrCharactersOrWithMalformedEntries) {
    const std::string invalid = "invalid args `credentials` for command `launch_quick_play`: ";
    struct Case {
        bool with_client;
        const char* arguments;
        std::string expected;
    };
    // The order of the checks matters: the first case has neither a client nor credentials, and
    // the missing client is what gets reported. In the fifth, a valid entry comes before a
    // malformed one, and the whole call is still refused.
    const Case cases[] = {
        {false, R"({"credentials":[]})", "Client JAR not found"},
        {false, R"({"credentials":[{"username":"a","password":"b"}]})", "Client JAR not found"},
        {true, R"({"credentials":[]})", "No characters provided for Quick Play"},
        {true, R"({"credentials":[{"username":"a"}]})", invalid + "missing field `password`"},
        {true, R"({"credentials":[{"username":"a","password":"b"},{"username":"c","password":5}]})",
         invalid + "invalid type: integer `5`, expected a string"},
        {true, R"({"credentials":[["a"]]})",
         invalid + "invalid length 1, expected struct QuickPlayCredentials with 2 elements"},
        {true, R"({})", invalid + "command launch_quick_play missing required key credentials"},
    };
    for (const Case& current : cases) {
        // Each case starts without the file, whatever the previous one left; removing a missing
        // file is not an error.
        std::filesystem::remove(client_jar());
        if (current.with_client) write_text(client_jar(), "PK\x03\x04");
        auto answer = call(current.arguments);
        ASSERT_FALSE(answer.ok()) << current.arguments;
        EXPECT_EQ(answer.error(), current.expected) << current.arguments;
    }
    // Holds for all cases together: even the valid first entry of the mixed list was not launched.
    EXPECT_EQ(launcher_log(), "");
}

TEST_F(QuickPlayTest, UsesEvenAThreeByteClientUnchanged) {
    // Only presence is checked; the runtime itself then rejects the archive.
    write_text(client_jar(), "PK\x03");
    // The unknown member "extra" is ignored. The call succeeds because the runtime could be
    // started, whatever it then makes of the archive.
    auto answer = call(R"({"credentials":[{"username":"a","password":"b","extra":1}]})");
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(*answer, Json(nullptr));
    EXPECT_EQ(read_text(client_jar()), "PK\x03");
    EXPECT_EQ(launcher_log(), "Quick Play launching client 1 for user 'a'\n");
    EXPECT_FALSE(std::filesystem::exists(launch_log()));
}

TEST_F(QuickPlayTest, RuntimeThatCannotStartStopsAtTheFirstEntry) {
    install_client();
    std::filesystem::create_directories(sandbox() / "empty-bin");
    // Must outlive the call: with an empty folder as the whole PATH, the bare name java cannot be
    // found, which gives os error 2.
    ScopedPath path((sandbox() / "empty-bin").string());

    auto answer = call(R"({"credentials":[["alice","secret"],["bob","other"]]})");
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(),
              "Failed to launch client 1 for alice with java: No such file or directory (os error 2)");
    // Entries may also be arrays, username first. The line for alice is written before the start
    // is tried, and the absence of one for bob shows that the loop ended there.
    EXPECT_EQ(launcher_log(), "Quick Play launching client 1 for user 'alice'\n");
}

}  // namespace
}  // namespace morvane::testing
