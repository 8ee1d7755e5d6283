// Both launches through the developer harness, which answers and exits at once while
// the clients it started live on.
#include <gtest/gtest.h>

#include "launch_fixture.h"
#include "support/cli_runner.h"

namespace morvane::testing {
namespace {

size_t count_of(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// The harness finds its folders from HOME, as the launcher does.
class CliLaunchTest : public LaunchTest {
protected:
    void SetUp() override {
        LaunchTest::SetUp();
        point_home_into_sandbox();
    }
};

TEST_F(CliLaunchTest, PlayStartsTheClientAndTheHarnessExitsCleanly) {
    install_client();
    set_behaviour("*\t0\t1000\n");
    write_text(launch_log(), "left over from an earlier launch\n");

    CliRun run = run_cli({"invoke", "launch_client", R"({"username":"a b","password":"p\"w"})"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "{\"ok\":null}\n");
    EXPECT_EQ(run.err, "No bundled JRE found, will use system Java\n");

    auto runs = wait_for_runs(1);
    ASSERT_EQ(runs.size(), 1u);
    auto expected = jvm_options();
    for (const char* argument : {"-Dlauncher.username=a b", "-Dlauncher.password=p\"w", "-jar"})
        expected.push_back(argument);
    expected.push_back(client_jar().string());
    expected.push_back("-username:a b");
    expected.push_back("-password:p\"w");
    EXPECT_EQ(runs[0].arguments(), expected);
    EXPECT_EQ(launcher_log(), "Launching client for user 'a b' with 17 args (java=java, log=" +
                                  launch_log().string() + ")\n");
    // The harness may end before the client writes anything, but the file was emptied at once.
    std::string copied = read_text(launch_log());
    EXPECT_TRUE(copied.empty() || copied == "test client error line\n") << copied;
    EXPECT_TRUE(wait_for_exits(1));
}

TEST_F(CliLaunchTest, QuickPlayStartsEachClientHalfASecondAfterThePrevious) {
    install_client();
    set_behaviour("*\t0\t0\n");

    CliRun run = run_cli({"invoke", "launch_quick_play",
                          R"({"credentials":[["","p w"],{"username":"bob","password":"-x;\"q\\ \u00e9"}]})"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "{\"ok\":null}\n");
    // The clients wrote to the harness's own error stream.
    EXPECT_EQ(count_of(run.err, "test client error line\n"), 2u) << run.err;

    auto runs = wait_for_runs(2);
    ASSERT_EQ(runs.size(), 2u);
    auto first = jvm_options();
    for (const char* argument : {"-jar"}) first.push_back(argument);
    first.push_back(client_jar().string());
    first.push_back("-username:");
    first.push_back("-password:p w");
    EXPECT_EQ(runs[0].arguments(), first);
    const std::string password = "-x;\"q\\ \xC3\xA9";
    auto second = jvm_options();
    second.push_back("-Dlauncher.username=bob");
    second.push_back("-Dlauncher.password=" + password);
    second.push_back("-jar");
    second.push_back(client_jar().string());
    second.push_back("-username:bob");
    second.push_back("-password:" + password);
    EXPECT_EQ(runs[1].arguments(), second);
    // Start times are counted in 10 ms ticks, so 500 ms apart shows as at least 49.
    EXPECT_GE(runs[1].start_ticks - runs[0].start_ticks, 49);
    EXPECT_EQ(launcher_log(),
              "Quick Play launching client 1 for user ''\nQuick Play launching client 2 for user 'bob'\n");
    EXPECT_FALSE(std::filesystem::exists(launch_log()));
}

}  // namespace
}  // namespace morvane::testing
