/*
 * Checks two guards of the launcher: one that runs a piece of work and turns what it throws into a
 * log line, and one that decides whether an address belongs to the launcher's own page. The first
 * is read back through the log file, or through standard error when the log cannot be written. The
 * second is a plain table of addresses and answers.
 */
#include "core/guarded_call.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "shell/page_origin.h"
#include "support/sandbox.h"

namespace morvane::shell {
namespace {

using testing::read_text;

class GuardedCall : public testing::SandboxedTest {};

// Whatever the work throws goes no further than the guard, and the log holds one
// line for it.
TEST_F(GuardedCall, ThrowsStopAtTheGuardAndAreNotedInTheLog) {
    bool ran_after = false;
    // The line break and carriage return inside the message each become a space, which keeps one
    // failure on one line and explains the space before the line's end in the expected log.
    run_guarded(launcher_log_failures(folders()), "Main loop task",
                [] { throw std::runtime_error("broken\non purpose\r"); });
    run_guarded(launcher_log_failures(folders()), "Page message", [] { throw 42; });
    // Work that succeeds adds nothing to the log, so only the two failures are expected there.
    run_guarded(launcher_log_failures(folders()), "Page message", [&] { ran_after = true; });
    EXPECT_TRUE(ran_after);
    EXPECT_EQ(read_text(local_dir() / "launcher.log"),
              "Main loop task failed: broken on purpose \n"
              "Page message failed: unknown exception\n");
}

TEST_F(GuardedCall, WithoutALogTheFailureGoesToStandardError) {
    std::filesystem::create_directories(local_dir() / "launcher.log");  // a folder where the file should be
    ::testing::internal::CaptureStderr();
    run_guarded(launcher_log_failures(folders()), "Page message", [] { throw std::runtime_error("broken"); });
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Page message failed: broken\n");
}

TEST(PageOrigin, OnlyTheLaunchersOwnPagesCount) {
    const std::string own = kPageOrigin;
    struct Case {
        std::string uri;
        bool own;
    } cases[] = {
        {own + "/", true},
        {own + "/index.html", true},
        {own + "/index.html#own", true},
        {own + "/assets/app.js?x=1", true},
        {own, false},
        {own + ".example/", false},
        {own + "@example/", false},
        {own + ":80/", false},
        {own + "s/", false},
        {"morvane://elsewhere/index.html", false},
        {"morvane:///app/", false},
        {"http://app/", false},
        {"https://morvane.example/", false},
        {"file:///etc/hostname", false},
        {"data:text/html," + own + "/", false},
        {"about:blank", false},
        {"", false},
    };
    // The origin counts only at the very start and with a slash right after it. Without the slash
    // rule, a longer host such as the origin plus ".example", a port, or the origin used as a user
    // name before "@" would pass as the launcher's page.
    for (const auto& c : cases) EXPECT_EQ(is_page_address(c.uri), c.own) << c.uri;
}

}  // namespace
}  // namespace morvane::shell
