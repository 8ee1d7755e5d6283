#include "shell/view_settings_windows.h"

namespace morvane::shell {

void configure_view(const ShellState& state) {
    ComPtr<ICoreWebView2Settings> settings;
    if (FAILED(state.view->get_Settings(&settings))) return;
    settings->put_AreDevToolsEnabled(state.app.developer_tools);
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_IsZoomControlEnabled(FALSE);
    settings->put_AreDefaultScriptDialogsEnabled(FALSE);
    settings->put_AreHostObjectsAllowed(FALSE);
    if (auto keys = query<ICoreWebView2Settings3>(settings, IID_ICoreWebView2Settings3))
        keys->put_AreBrowserAcceleratorKeysEnabled(state.app.developer_tools);
    // The view is in private mode and keeps nothing anyway; this also keeps the
    // runtime from offering to save what the player types into the character dialog.
    if (auto forms = query<ICoreWebView2Settings4>(settings, IID_ICoreWebView2Settings4)) {
        forms->put_IsPasswordAutosaveEnabled(FALSE);
        forms->put_IsGeneralAutofillEnabled(FALSE);
    }
    if (auto pinch = query<ICoreWebView2Settings5>(settings, IID_ICoreWebView2Settings5))
        pinch->put_IsPinchZoomEnabled(FALSE);
    if (auto swipe = query<ICoreWebView2Settings6>(settings, IID_ICoreWebView2Settings6))
        swipe->put_IsSwipeNavigationEnabled(FALSE);
}

void configure_controller(const ShellState& state) {
    auto controller = query<ICoreWebView2Controller2>(state.controller, IID_ICoreWebView2Controller2);
    if (!controller) return;
    controller->put_DefaultBackgroundColor(
        COREWEBVIEW2_COLOR{255, kPageBackground[0], kPageBackground[1], kPageBackground[2]});
}

}  // namespace morvane::shell
