#include "core/running_commands.h"

#include <utility>
#include <vector>

namespace morvane {

// One run and its callers. It is the run's event sink: each event goes to every caller
// known when it is emitted.
class RunningCommands::Run final : public EventSink {
public:
    void add(AnswerCallback answer, std::shared_ptr<EventSink> events) {
        const std::lock_guard held(m_mutex);
        m_answers.push_back(std::move(answer));
        if (events) m_sinks.push_back(std::move(events));
    }

    void emit(const std::string& event, const Json& payload) override {
        std::vector<std::shared_ptr<EventSink>> sinks;
        {
            const std::lock_guard held(m_mutex);
            sinks = m_sinks;
        }
        for (const auto& sink : sinks) sink->emit(event, payload);
    }

    std::vector<AnswerCallback> take_answers() {
        const std::lock_guard held(m_mutex);
        return std::move(m_answers);
    }

private:
    std::mutex m_mutex;
    std::vector<AnswerCallback> m_answers;
    std::vector<std::shared_ptr<EventSink>> m_sinks;
};

std::shared_ptr<EventSink> RunningCommands::join(std::string_view name, AnswerCallback answer,
                                                 std::shared_ptr<EventSink> events) {
    const std::lock_guard held(m_mutex);
    auto found = m_runs.find(name);
    if (found != m_runs.end()) {
        found->second->add(std::move(answer), std::move(events));
        return nullptr;
    }
    auto run = std::make_shared<Run>();
    run->add(std::move(answer), std::move(events));
    m_runs.emplace(std::string(name), run);
    return run;
}

// The run leaves the table before anyone is answered, under the same lock a joining
// caller takes: a caller either joins in time to be answered here or starts a run of
// its own.
void RunningCommands::finish(std::string_view name, const CommandAnswer& answer) {
    std::shared_ptr<Run> run;
    {
        const std::lock_guard held(m_mutex);
        auto found = m_runs.find(name);
        if (found == m_runs.end()) return;
        run = std::move(found->second);
        m_runs.erase(found);
    }
    for (AnswerCallback& caller : run->take_answers()) caller(answer);
}

}  // namespace morvane
