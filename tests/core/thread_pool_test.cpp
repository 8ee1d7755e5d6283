/*
 * Checks that an exception thrown by a pool task or by detached work ends up as one line in
 * launcher.log. Both tests pass launcher_log_failures as the handler and read the log back from
 * the sandbox.
 */
#include "core/thread_pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>

#include "support/sandbox.h"

namespace morvane::testing {
namespace {

using namespace std::chrono_literals;

class ThreadPoolTest : public SandboxedTest {
protected:
    std::string launcher_log() const { return read_text(local_dir() / "launcher.log"); }
};

// Every kind of throw, including one that is not a std::exception and a text with a
// line break that would otherwise write a second entry.
TEST_F(ThreadPoolTest, ThrowingTasksAreLoggedAndTheWorkersGoOn) {
    // With a single worker the log order is predictable, and the third task can only run if that
    // worker outlived both throws.
    ThreadPool pool(1, launcher_log_failures(folders()));
    pool.post([] { throw std::runtime_error("network\nfake entry"); });
    pool.post([] { throw 42; });
    std::promise<void> later;
    pool.post([&] { later.set_value(); });
    ASSERT_EQ(later.get_future().wait_for(10s), std::future_status::ready);
    pool.wait_idle();
    EXPECT_EQ(launcher_log(),
              "Background task failed: network fake entry\n"
              "Background task failed: unknown exception\n");
}

TEST_F(ThreadPoolTest, ThrowingDetachedWorkIsLoggedUnderItsName) {
    std::promise<void> started;
    start_detached(launcher_log_failures(folders()), "Client early-exit watch", [&] {
        started.set_value();
        throw std::logic_error("broken");
    });
    ASSERT_EQ(started.get_future().wait_for(10s), std::future_status::ready);
    const std::string expected = "Client early-exit watch failed: broken\n";
    auto deadline = std::chrono::steady_clock::now() + 10s;
    // The promise is set before the throw, so the line may not be written yet. There is no handle
    // to wait on, hence the polling for up to ten seconds.
    while (launcher_log() != expected && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(launcher_log(), expected);
}

}  // namespace
}  // namespace morvane::testing
