#include "shell/view_policy_windows.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "core/links.h"
#include "shell/page_origin.h"
#include "shell/webview_handlers_windows.h"
#include "shell/wide_text_windows.h"

namespace morvane::shell {
namespace {

// Loading the page again would run its start-up and the update check a second time.
bool loads_page_again(ICoreWebView2NavigationStartingEventArgs* args) {
    ComPtr<ICoreWebView2NavigationStartingEventArgs> held(args);
    auto kinds =
        query<ICoreWebView2NavigationStartingEventArgs3>(held, IID_ICoreWebView2NavigationStartingEventArgs3);
    COREWEBVIEW2_NAVIGATION_KIND kind = COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT;
    if (kinds) kinds->get_NavigationKind(&kind);
    return kind == COREWEBVIEW2_NAVIGATION_KIND_RELOAD ||
           kind == COREWEBVIEW2_NAVIGATION_KIND_BACK_OR_FORWARD;
}

bool leads_to_page(ICoreWebView2NavigationStartingEventArgs* args) {
    LPWSTR uri = nullptr;
    return SUCCEEDED(args->get_Uri(&uri)) && is_page_address(taken_text(uri));
}

HRESULT on_navigation(ShellState& state, ICoreWebView2NavigationStartingEventArgs* args) {
    bool refuse = true;
    run_guarded(state.failures, "Navigation check",
                [&] { refuse = !leads_to_page(args) || loads_page_again(args); });
    if (refuse) args->put_Cancel(TRUE);
    return S_OK;
}

// The page has no frames; one a page made could only show another site.
HRESULT on_frame_navigation(ShellState& state, ICoreWebView2NavigationStartingEventArgs* args) {
    bool refuse = true;
    run_guarded(state.failures, "Frame navigation check", [&] { refuse = !leads_to_page(args); });
    if (refuse) args->put_Cancel(TRUE);
    return S_OK;
}

HRESULT on_new_window(ShellState& state, ICoreWebView2NewWindowRequestedEventArgs* args) {
    args->put_Handled(TRUE);
    run_guarded(state.failures, "New window request", [&] {
        LPWSTR uri = nullptr;
        if (FAILED(args->get_Uri(&uri))) return;
        const std::string address = taken_text(uri);
        if (!is_allowed_link(state.context->settings, address)) {
            state.failures("Web view: a new window for " + address + " was refused");
            return;
        }
        if (state.context->opener) (void)state.context->opener->open(address);
    });
    return S_OK;
}

// The runtime's names of the items that edit text or copy what is shown.
constexpr std::array<std::string_view, 12> kEditingItems = {
    "undo",
    "redo",
    "cut",
    "copy",
    "paste",
    "pasteAndMatchStyle",
    "selectAll",
    "emoji",
    "spellCheck",
    "copyImage",
    "copyImageLocation",
    "copyLinkLocation",
};

bool is_separator(ICoreWebView2ContextMenuItem* item) {
    COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind = COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND;
    item->get_Kind(&kind);
    return kind == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR;
}

bool is_editing(ICoreWebView2ContextMenuItem* item) {
    LPWSTR name = nullptr;
    if (FAILED(item->get_Name(&name))) return false;
    const std::string text = taken_text(name);
    return std::find(kEditingItems.begin(), kEditingItems.end(), text) != kEditingItems.end();
}

ComPtr<ICoreWebView2ContextMenuItem> item_at(ICoreWebView2ContextMenuItemCollection* items, UINT32 index) {
    ComPtr<ICoreWebView2ContextMenuItem> item;
    items->GetValueAtIndex(index, &item);
    return item;
}

bool separator_at(ICoreWebView2ContextMenuItemCollection* items, UINT32 index) {
    auto item = item_at(items, index);
    return item && is_separator(item.Get());
}

// Removing items leaves separators at the ends and next to each other: of each run the
// last stays, unless it ends the menu; then none at the start.
void keep_editing_items(ICoreWebView2ContextMenuItemCollection* items) {
    UINT32 count = 0;
    items->get_Count(&count);
    bool next_is_separator = true;  // the end of the menu counts as one
    for (UINT32 index = count; index-- > 0;) {
        auto item = item_at(items, index);
        if (!item) continue;
        const bool separator = is_separator(item.Get());
        if (separator ? next_is_separator : !is_editing(item.Get()))
            items->RemoveValueAtIndex(index);
        else
            next_is_separator = separator;
    }
    while (SUCCEEDED(items->get_Count(&count)) && count > 0 && separator_at(items, 0))
        items->RemoveValueAtIndex(0);
}

HRESULT on_context_menu(ShellState& state, ICoreWebView2ContextMenuRequestedEventArgs* args) {
    run_guarded(state.failures, "Context menu", [&] {
        ComPtr<ICoreWebView2ContextMenuItemCollection> items;
        if (FAILED(args->get_MenuItems(&items)) || !items) return;
        keep_editing_items(items.Get());
        UINT32 left = 0;
        items->get_Count(&left);
        // Nothing left to offer: no menu at all rather than an empty one.
        if (left == 0) args->put_Handled(TRUE);
    });
    return S_OK;
}

HRESULT on_download(ICoreWebView2DownloadStartingEventArgs* args) {
    args->put_Cancel(TRUE);
    args->put_Handled(TRUE);  // and no downloads bubble for it
    return S_OK;
}

HRESULT on_permission(ICoreWebView2PermissionRequestedEventArgs* args) {
    args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
    return S_OK;
}

}  // namespace

void keep_on_page(ShellState& state) {
    EventRegistrationToken token;
    state.view->add_NavigationStarting(
        NavigationStarting::make([&state](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            return on_navigation(state, args);
        }).Get(),
        &token);
    state.view->add_FrameNavigationStarting(
        FrameNavigationStarting::make([&state](ICoreWebView2*,
                                               ICoreWebView2NavigationStartingEventArgs* args) {
            return on_frame_navigation(state, args);
        }).Get(),
        &token);
    state.view->add_NewWindowRequested(
        NewWindowRequested::make([&state](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
            return on_new_window(state, args);
        }).Get(),
        &token);
}

void refuse_browser_features(ShellState& state) {
    EventRegistrationToken token;
    if (auto menus = query<ICoreWebView2_11>(state.view, IID_ICoreWebView2_11))
        menus->add_ContextMenuRequested(
            ContextMenuRequested::make([&state](ICoreWebView2*,
                                                ICoreWebView2ContextMenuRequestedEventArgs* args) {
                return on_context_menu(state, args);
            }).Get(),
            &token);
    if (auto downloads = query<ICoreWebView2_4>(state.view, IID_ICoreWebView2_4))
        downloads->add_DownloadStarting(
            DownloadStarting::make([](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
                return on_download(args);
            }).Get(),
            &token);
    state.view->add_PermissionRequested(
        PermissionRequested::make([](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
            return on_permission(args);
        }).Get(),
        &token);
}

}  // namespace morvane::shell
