#include "shell/process_recovery.h"

#include <gtest/gtest.h>

#include <vector>

namespace morvane::shell {
namespace {

using namespace std::chrono_literals;
using Clock = ProcessRecovery::Clock;

struct Step {
    Clock::duration at;  // since the first failure
    ProcessFailure failure;
    Recovery recovery;
};

struct Case {
    const char* what;
    std::vector<Step> steps;
};

constexpr auto kHelper = ProcessFailure::HelperEnded;
constexpr auto kHung = ProcessFailure::PageUnresponsive;
constexpr auto kPage = ProcessFailure::PageEnded;
constexpr auto kEngine = ProcessFailure::EngineEnded;

TEST(ProcessRecovery, RecoversUntilFailuresRepeatTooOften) {
    const Case cases[] = {
        {"helpers come back by themselves, however often",
         {{0s, kHelper, Recovery::Note},
          {1s, kHelper, Recovery::Note},
          {2s, kHelper, Recovery::Note},
          {3s, kHelper, Recovery::Note},
          {4s, kPage, Recovery::ReloadPage}}},
        {"a fourth recovery within a minute gives up",
         {{0s, kPage, Recovery::ReloadPage},
          {10s, kEngine, Recovery::RecreateView},
          {20s, kPage, Recovery::ReloadPage},
          {59s, kPage, Recovery::GiveUp}}},
        {"recoveries a minute apart go on",
         {{0s, kPage, Recovery::ReloadPage},
          {10s, kPage, Recovery::ReloadPage},
          {20s, kPage, Recovery::ReloadPage},
          {60s, kPage, Recovery::ReloadPage},
          {75s, kEngine, Recovery::RecreateView},
          {79s, kPage, Recovery::GiveUp}}},
        {"an unresponsive page is waited on, then loaded afresh after 30 s",
         {{0s, kHung, Recovery::Wait},
          {5s, kHung, Recovery::KeepWaiting},
          {15s, kHung, Recovery::KeepWaiting},
          {29s, kHung, Recovery::KeepWaiting},
          {30s, kHung, Recovery::ReloadPage},
          {35s, kHung, Recovery::Wait}}},
        {"a page that answered again between reports starts a new spell",
         {{0s, kHung, Recovery::Wait},
          {20s, kHung, Recovery::Wait},
          {30s, kHung, Recovery::KeepWaiting},
          {40s, kHung, Recovery::KeepWaiting},
          {50s, kHung, Recovery::ReloadPage}}},
        {"a reload after hanging counts as a recovery",
         {{0s, kPage, Recovery::ReloadPage},
          {1s, kPage, Recovery::ReloadPage},
          {2s, kHung, Recovery::Wait},
          {12s, kHung, Recovery::KeepWaiting},
          {22s, kHung, Recovery::KeepWaiting},
          {32s, kHung, Recovery::ReloadPage},
          {40s, kEngine, Recovery::GiveUp}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProcessRecovery recovery;
        const Clock::time_point start = Clock::now();
        for (const Step& step : c.steps)
            EXPECT_EQ(recovery.on_failure(step.failure, start + step.at), step.recovery)
                << "at " << std::chrono::duration_cast<std::chrono::seconds>(step.at).count() << " s";
    }
}

}  // namespace
}  // namespace morvane::shell
