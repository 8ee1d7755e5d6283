#include "shell/navigation_policy_webkitgtk.h"

#include "core/guarded_call.h"
#include "shell/page_origin.h"

namespace morvane::shell {
namespace {

// The page is loaded once. Loading it again (a reload, back or forward through its
// history) would run its start-up and the update check a second time beside the first.
bool loads_page_again(WebKitNavigationAction* action) {
    const auto type = webkit_navigation_action_get_navigation_type(action);
    return type == WEBKIT_NAVIGATION_TYPE_RELOAD || type == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD;
}

bool leads_to_page(WebKitNavigationPolicyDecision* decision) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(decision);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    return uri != nullptr && is_page_address(uri) && !loads_page_again(action);
}

// Answers whether the decision was taken here; the view's own default lets
// responses through (the page's files and what it fetches).
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    bool refuse = true;
    run_guarded(*static_cast<const FailureLog*>(data), "Navigation check", [&] {
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
            refuse = false;
        else if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
            refuse = !leads_to_page(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    });
    if (!refuse) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// Files reach the player through the launcher's commands only; a download the view
// starts itself (a link's download attribute, a response it cannot show) is stopped
// before anything is written.
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    webkit_download_cancel(download);
}

// A page may also ask for a window without a navigation decision first
// (window.open); answering no view refuses it.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;
}

}  // namespace

void keep_on_page(WebKitWebView* view, const FailureLog& failures) {
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), const_cast<FailureLog*>(&failures));
    g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
    g_signal_connect(webkit_web_view_get_context(view), "download-started", G_CALLBACK(on_download_started),
                     nullptr);
}

}  // namespace morvane::shell
