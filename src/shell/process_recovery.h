#pragma once

#include <chrono>
#include <deque>

namespace morvane::shell {

// What became of one of the web view's processes, as the window's engine reports it.
enum class ProcessFailure {
    // A helper the engine brings back by itself (the GPU process, a utility, a frame's
    // renderer): nothing of the page is lost.
    HelperEnded,
    // The page's renderer stopped answering; reported again every few seconds while
    // it stays so.
    PageUnresponsive,
    // The page's renderer ended: the page is gone, the window stays.
    PageEnded,
    // The whole engine ended: the view is gone with it.
    EngineEnded,
};

// What the window does about it.
enum class Recovery {
    Note,          // log it, nothing else
    Wait,          // log it and give the page time to come back
    KeepWaiting,   // a further report of the same spell: nothing new to say
    ReloadPage,    // show the page afresh in the same view
    RecreateView,  // make the engine and the view again in the same window
    GiveUp,        // end the launcher with the fatal message
};

// Decides, failure by failure, how the window recovers. The page comes back after a
// crash; a page that keeps failing would only crash again, so a fourth recovery
// within a minute gives up instead. A page that stops answering is waited on, and
// loaded afresh once it has gone 30 seconds without coming back.
class ProcessRecovery {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr int kRecoveriesPerWindow = 3;
    static constexpr Clock::duration kRecoveryWindow = std::chrono::seconds(60);
    static constexpr Clock::duration kUnresponsiveBound = std::chrono::seconds(30);
    // Reports that come further apart than this belong to separate spells.
    static constexpr Clock::duration kUnresponsiveSpellGap = std::chrono::seconds(15);

    Recovery on_failure(ProcessFailure failure, Clock::time_point now);

private:
    Recovery recover(Recovery recovery, Clock::time_point now);
    Recovery on_unresponsive(Clock::time_point now);

    std::deque<Clock::time_point> m_recoveries;
    bool m_unresponsive = false;
    Clock::time_point m_unresponsive_since{};
    Clock::time_point m_unresponsive_last{};
};

}  // namespace morvane::shell
