#include "archive/file_committer.h"

#include <utility>

namespace morvane {

FileCommitter::FileCommitter(platform::CommitDurability durability)
    : m_durability(durability), m_thread([this] { run(); }) {}

FileCommitter::~FileCommitter() {
    std::deque<platform::ReplacementFile> dropped;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        dropped.swap(m_waiting);
    }
    m_changed.notify_all();
    m_thread.join();
}

Status FileCommitter::hand_over(platform::ReplacementFile file) {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_failure || m_waiting.size() < kMaxWaiting; });
    if (m_failure) return *m_failure;
    m_waiting.push_back(std::move(file));
    m_changed.notify_all();
    return {};
}

Status FileCommitter::wait() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_failure || (m_waiting.empty() && !m_busy); });
    if (m_failure) return *m_failure;
    return {};
}

void FileCommitter::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [&] { return m_stopping || !m_waiting.empty(); });
        if (m_stopping) return;
        platform::ReplacementFile file = std::move(m_waiting.front());
        m_waiting.pop_front();
        m_busy = true;
        lock.unlock();
        Status committed = file.commit(m_durability);
        // Dropped here, not under the lock: a file that failed removes its temporary.
        { platform::ReplacementFile done = std::move(file); }
        lock.lock();
        m_busy = false;
        if (!committed.ok()) {
            m_failure = std::move(committed).take_error();
            // The files after it must not take their names once one before them could not.
            std::deque<platform::ReplacementFile> dropped;
            dropped.swap(m_waiting);
            lock.unlock();
            dropped.clear();
            m_changed.notify_all();
            lock.lock();
            // Nothing is committed any more; the thread only waits to be stopped.
            m_changed.wait(lock, [&] { return m_stopping; });
            return;
        }
        m_changed.notify_all();
    }
}

}  // namespace morvane
