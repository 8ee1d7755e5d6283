#include "shell/process_recovery.h"

namespace morvane::shell {

Recovery ProcessRecovery::on_failure(ProcessFailure failure, Clock::time_point now) {
    switch (failure) {
        case ProcessFailure::HelperEnded:
            return Recovery::Note;
        case ProcessFailure::PageUnresponsive:
            return on_unresponsive(now);
        case ProcessFailure::PageEnded:
            return recover(Recovery::ReloadPage, now);
        case ProcessFailure::EngineEnded:
            return recover(Recovery::RecreateView, now);
    }
    return Recovery::Note;
}

Recovery ProcessRecovery::recover(Recovery recovery, Clock::time_point now) {
    m_unresponsive = false;
    while (!m_recoveries.empty() && now - m_recoveries.front() >= kRecoveryWindow) m_recoveries.pop_front();
    if (static_cast<int>(m_recoveries.size()) >= kRecoveriesPerWindow) return Recovery::GiveUp;
    m_recoveries.push_back(now);
    return recovery;
}

Recovery ProcessRecovery::on_unresponsive(Clock::time_point now) {
    const bool new_spell = !m_unresponsive || now - m_unresponsive_last > kUnresponsiveSpellGap;
    if (new_spell) {
        m_unresponsive = true;
        m_unresponsive_since = now;
    }
    m_unresponsive_last = now;
    if (now - m_unresponsive_since < kUnresponsiveBound)
        return new_spell ? Recovery::Wait : Recovery::KeepWaiting;
    return recover(Recovery::ReloadPage, now);
}

}  // namespace morvane::shell
