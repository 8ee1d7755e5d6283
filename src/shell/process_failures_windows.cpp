#include "shell/process_failures_windows.h"

#include <string>

#include "shell/webview_handlers_windows.h"
#include "shell/window_frame_windows.h"

namespace morvane::shell {
namespace {

ProcessFailure failure_of(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    switch (kind) {
        case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
            return ProcessFailure::EngineEnded;
        case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
            return ProcessFailure::PageEnded;
        case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
            return ProcessFailure::PageUnresponsive;
        default:
            return ProcessFailure::HelperEnded;
    }
}

std::string helper_name(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    switch (kind) {
        case COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED:
            return "frame renderer";
        case COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED:
            return "utility";
        case COREWEBVIEW2_PROCESS_FAILED_KIND_SANDBOX_HELPER_PROCESS_EXITED:
            return "sandbox helper";
        case COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED:
            return "GPU";
        default:
            return "helper (kind " + std::to_string(static_cast<int>(kind)) + ")";
    }
}

// The cause the fatal message names when the failures come too often.
std::string cause_of(ProcessFailure failure) {
    switch (failure) {
        case ProcessFailure::EngineEnded:
            return "the web view's browser process ended unexpectedly";
        case ProcessFailure::PageUnresponsive:
            return "the web view's page stopped responding";
        default:
            return "the web view's process ended unexpectedly";
    }
}

std::string what_happened(COREWEBVIEW2_PROCESS_FAILED_KIND kind, Recovery recovery) {
    switch (recovery) {
        case Recovery::Wait:
            return "the page stopped responding; waiting for it";
        case Recovery::ReloadPage:
            return kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE
                       ? "the page did not respond for 30 s; loading the page again"
                       : "the page's process ended; loading the page again";
        case Recovery::RecreateView:
            return "the browser process ended; making the view again";
        default:
            return "the " + helper_name(kind) + " process ended; the runtime brings it back";
    }
}

// The failed view's own handler is still on the stack: the recovery runs after it.
void recover(ShellState& state, COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    const ProcessFailure failure = failure_of(kind);
    const Recovery recovery = state.recovery.on_failure(failure, ProcessRecovery::Clock::now());
    if (recovery == Recovery::KeepWaiting) return;
    if (recovery == Recovery::GiveUp) fail_to_start(state, cause_of(failure));
    state.failures("Web view: " + what_happened(kind, recovery));
    if (recovery == Recovery::ReloadPage) post_to_window(state, [&state] { reload_page(state); });
    if (recovery == Recovery::RecreateView) post_to_window(state, [&state] { restart_webview(state); });
}

}  // namespace

void watch_processes(ShellState& state) {
    EventRegistrationToken token;
    state.view->add_ProcessFailed(
        ProcessFailed::make([&state](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
            COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED;
            if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
            run_guarded(state.failures, "Process failure", [&] { recover(state, kind); });
            return S_OK;
        }).Get(),
        &token);
}

void watch_runtime_updates(ShellState& state) {
    EventRegistrationToken token;
    state.environment->add_NewBrowserVersionAvailable(
        NewBrowserVersionAvailable::make([&state](ICoreWebView2Environment*, IUnknown*) {
            state.failures(
                "Web view: a newer WebView2 runtime is installed; the launcher uses it from its next start");
            return S_OK;
        }).Get(),
        &token);
}

}  // namespace morvane::shell
