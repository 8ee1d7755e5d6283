#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/command.h"

namespace morvane {

// The runs of joining commands that have not answered yet, by command name, with
// everyone waiting for each. Owned by whoever dispatches a page's calls; safe to use
// from any thread.
class RunningCommands {
public:
    RunningCommands() = default;
    RunningCommands(const RunningCommands&) = delete;
    RunningCommands& operator=(const RunningCommands&) = delete;

    // Adds the caller to the command's run. When none is running, a run starts with
    // this caller, and the answer is where that run's events go: to every caller's own
    // `events`, including those who join later. When one is running, the caller joins it
    // and the answer is null: there is nothing to start.
    std::shared_ptr<EventSink> join(std::string_view name, AnswerCallback answer,
                                    std::shared_ptr<EventSink> events);
    // Ends the command's run: every caller gets the answer, and the next call starts
    // a new run.
    void finish(std::string_view name, const CommandAnswer& answer);

private:
    class Run;

    std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<Run>, std::less<>> m_runs;
};

}  // namespace morvane
