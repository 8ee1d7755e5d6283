#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/confined_folder.h"
#include "platform/result.h"

namespace morvane {

// Commits finished files in the order they are handed over, on a thread of its own, so
// that each file's flushes and rename overlap the writing of the next ones. The order is
// kept: a file handed over after another takes its name after it, so one handed over
// last is committed last. The first commit that fails stops the committing: the files
// handed over after it are dropped uncommitted (their temporaries removed), and every
// later call answers that commit's failure.
class FileCommitter {
public:
    // Bounds the files waiting, each of which holds an open file.
    static constexpr std::size_t kMaxWaiting = 32;

    // A thread that cannot be made throws std::system_error.
    explicit FileCommitter(platform::CommitDurability durability = platform::CommitDurability::Immediate);
    // Drops the files still waiting and joins the thread.
    ~FileCommitter();
    FileCommitter(const FileCommitter&) = delete;
    FileCommitter& operator=(const FileCommitter&) = delete;

    // Queues the file, waiting while kMaxWaiting files are ahead of it. Answers the
    // failure of an earlier commit, if there was one; the file is then dropped.
    Status hand_over(platform::ReplacementFile file);
    // Waits until every file handed over is committed; answers the first failure.
    Status wait();

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<platform::ReplacementFile> m_waiting;
    bool m_busy = false;  // a file taken off the queue is being committed
    bool m_stopping = false;
    std::optional<Error> m_failure;
    platform::CommitDurability m_durability;
    std::thread m_thread;
};

}  // namespace morvane
