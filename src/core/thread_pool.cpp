#include "core/thread_pool.h"

#include <cstdio>
#include <exception>
#include <utility>

#include "core/launcher_log.h"

namespace morvane {
namespace {

// A line break in an exception's text would start a second, made-up log entry.
std::string one_line(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    return text;
}

// Called inside a handler. The launcher log is where background failures belong; when
// it cannot take the line (or building the line fails for want of memory), standard
// error still shows it.
void note_current_exception(const std::string& what) noexcept {
    const char* cause = "unknown exception";
    try {
        throw;
    } catch (const std::exception& error) {
        cause = error.what();
    } catch (...) {
    }
    try {
        if (append_launcher_log(what + " failed: " + one_line(cause)).ok()) return;
    } catch (...) {
    }
    std::fprintf(stderr, "%s failed: %s\n", what.c_str(), cause);
}

void run_guarded(const std::string& what, const std::function<void()>& work) noexcept {
    try {
        work();
    } catch (...) {
        note_current_exception(what);
    }
}

}  // namespace

ThreadPool::ThreadPool(unsigned threads) {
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
        run_guarded("Background task", task);
        {
            std::lock_guard lock(m_mutex);
            --m_running;
        }
        m_idle.notify_all();
    }
}

void start_detached(std::string name, std::function<void()> work) {
    try {
        std::thread([name, work = std::move(work)] { run_guarded(name, work); }).detach();
    } catch (...) {
        note_current_exception(name);
    }
}

}  // namespace morvane
