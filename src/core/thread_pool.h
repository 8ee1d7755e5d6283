#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/command.h"
#include "core/guarded_call.h"

namespace morvane {

// A fixed set of worker threads for asynchronous commands. Dropping the pool lets
// queued tasks finish and joins the workers. A task that throws is noted in the
// failure log and the worker goes on with the next one.
class ThreadPool final : public Executor {
public:
    ThreadPool(unsigned threads, FailureLog failures);
    ~ThreadPool() override;
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    void post(std::function<void()> task) override;
    // Blocks until every posted task has finished.
    void wait_idle();

private:
    void work();

    const FailureLog m_failures;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_tasks;
    unsigned m_running = 0;
    bool m_stopping = false;
    std::vector<std::thread> m_workers;
};

// Runs the work on a thread of its own that nobody joins. Whatever the work throws is
// noted in the failure log under `name` instead of ending the launcher, and so is a
// thread that cannot be made (the work is then dropped unrun).
void start_detached(const FailureLog& failures, const std::string& name, std::function<void()> work);

}  // namespace morvane
