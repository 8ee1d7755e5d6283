#include "shell/navigation_policy.h"

#include "core/guarded_call.h"
#include "shell/page_origin.h"

namespace morvane::shell {
namespace {

bool leads_to_page(WebKitNavigationPolicyDecision* decision) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(decision);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    return uri != nullptr && is_page_address(uri);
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

// A page may also ask for a window without a navigation decision first
// (window.open); answering no view refuses it.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;
}

}  // namespace

void keep_on_page(WebKitWebView* view, const FailureLog& failures) {
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), const_cast<FailureLog*>(&failures));
    g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
}

}  // namespace morvane::shell
