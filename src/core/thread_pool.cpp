#include "core/thread_pool.h"

#include <utility>

namespace morvane {

ThreadPool::ThreadPool(unsigned threads, FailureLog failures) : m_failures(std::move(failures)) {
    for (unsigned i = 0; i < threads; ++i) m_workers.emplace_back([this] { work(); });
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (auto& worker : m_workers) worker.join();
}

void ThreadPool::post(std::function<void()> task) {
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
}

void ThreadPool::wait_idle() {
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_tasks.empty() && m_running == 0; });
}

void ThreadPool::work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
            if (m_tasks.empty()) return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
            ++m_running;
        }
        run_guarded(m_failures, "Background task", task);
        {
            std::lock_guard lock(m_mutex);
            --m_running;
        }
        m_idle.notify_all();
    }
}

void start_detached(const FailureLog& failures, const std::string& name, std::function<void()> work) {
    try {
        std::thread([failures, name, work = std::move(work)] { run_guarded(failures, name, work); }).detach();
    } catch (...) {
        note_current_exception(failures, name);
    }
}

}  // namespace morvane
