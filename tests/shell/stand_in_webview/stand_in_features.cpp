// The arguments of the events that the runtime raises on its own (a process failure, a
// right-click menu, a download, a permission request) and the controller's options.
#include "stand_in.h"

namespace stand_in {
namespace {

// ---- a process failure ----------------------------------------------------------------

struct ProcessFailedArgs {
    Header header;
    COREWEBVIEW2_PROCESS_FAILED_KIND kind;
};

HRESULT STDMETHODCALLTYPE failed_kind(ICoreWebView2ProcessFailedEventArgs* args,
                                      COREWEBVIEW2_PROCESS_FAILED_KIND* kind) {
    *kind = self<ProcessFailedArgs>(args)->kind;
    return S_OK;
}

// ---- a right-click menu ---------------------------------------------------------------

struct MenuItem {
    Header header;
    std::string name;
};

HRESULT STDMETHODCALLTYPE item_name(ICoreWebView2ContextMenuItem* item, LPWSTR* name) {
    *name = task_copy(widen(self<MenuItem>(item)->name));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE item_kind(ICoreWebView2ContextMenuItem* item,
                                    COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND* kind) {
    *kind = self<MenuItem>(item)->name == "-" ? COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR
                                              : COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND;
    return S_OK;
}

struct MenuItems {
    Header header;
    std::vector<MenuItem*> items;
};

HRESULT STDMETHODCALLTYPE items_count(ICoreWebView2ContextMenuItemCollection* items, UINT32* count) {
    *count = static_cast<UINT32>(self<MenuItems>(items)->items.size());
    return S_OK;
}

HRESULT STDMETHODCALLTYPE items_at(ICoreWebView2ContextMenuItemCollection* items, UINT32 index,
                                   ICoreWebView2ContextMenuItem** item) {
    auto& list = self<MenuItems>(items)->items;
    if (index >= list.size()) return E_INVALIDARG;
    *item = reinterpret_cast<ICoreWebView2ContextMenuItem*>(list[index]);
    (*item)->lpVtbl->AddRef(*item);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE items_remove(ICoreWebView2ContextMenuItemCollection* items, UINT32 index) {
    auto& list = self<MenuItems>(items)->items;
    if (index >= list.size()) return E_INVALIDARG;
    list.erase(list.begin() + index);
    return S_OK;
}

struct MenuArgs {
    Header header;
    MenuItems* items;
    BOOL handled = FALSE;
};

HRESULT STDMETHODCALLTYPE menu_items(ICoreWebView2ContextMenuRequestedEventArgs* args,
                                     ICoreWebView2ContextMenuItemCollection** items) {
    *items = reinterpret_cast<ICoreWebView2ContextMenuItemCollection*>(self<MenuArgs>(args)->items);
    (*items)->lpVtbl->AddRef(*items);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE menu_put_handled(ICoreWebView2ContextMenuRequestedEventArgs* args, BOOL handled) {
    self<MenuArgs>(args)->handled = handled;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE menu_get_handled(ICoreWebView2ContextMenuRequestedEventArgs* args, BOOL* handled) {
    *handled = self<MenuArgs>(args)->handled;
    return S_OK;
}

// ---- a download -----------------------------------------------------------------------

struct DownloadArgs {
    Header header;
    BOOL cancel = FALSE;
    BOOL handled = FALSE;
};

HRESULT STDMETHODCALLTYPE download_put_cancel(ICoreWebView2DownloadStartingEventArgs* args, BOOL cancel) {
    self<DownloadArgs>(args)->cancel = cancel;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE download_put_handled(ICoreWebView2DownloadStartingEventArgs* args, BOOL handled) {
    self<DownloadArgs>(args)->handled = handled;
    return S_OK;
}

// ---- a permission request -------------------------------------------------------------

struct PermissionArgs {
    Header header;
    std::wstring uri;
    COREWEBVIEW2_PERMISSION_KIND kind;
    COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
};

HRESULT STDMETHODCALLTYPE permission_uri(ICoreWebView2PermissionRequestedEventArgs* args, LPWSTR* uri) {
    *uri = task_copy(self<PermissionArgs>(args)->uri);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE permission_kind(ICoreWebView2PermissionRequestedEventArgs* args,
                                          COREWEBVIEW2_PERMISSION_KIND* kind) {
    *kind = self<PermissionArgs>(args)->kind;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE permission_put_state(ICoreWebView2PermissionRequestedEventArgs* args,
                                               COREWEBVIEW2_PERMISSION_STATE state) {
    self<PermissionArgs>(args)->state = state;
    return S_OK;
}

// ---- the controller's options ---------------------------------------------------------

HRESULT STDMETHODCALLTYPE options_put_private(ICoreWebView2ControllerOptions*, BOOL value) {
    record({"controller-option", "IsInPrivateModeEnabled", value ? "1" : "0"});
    return S_OK;
}

HRESULT STDMETHODCALLTYPE options_put_profile(ICoreWebView2ControllerOptions*, LPCWSTR name) {
    record({"controller-option", "ProfileName", narrow(name)});
    return S_OK;
}

}  // namespace

ICoreWebView2ProcessFailedEventArgs* make_process_failed_args(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    static ICoreWebView2ProcessFailedEventArgsVtbl table = [] {
        auto t = make_table<ICoreWebView2ProcessFailedEventArgsVtbl>();
        t.get_ProcessFailedKind = failed_kind;
        return t;
    }();
    auto* args = new ProcessFailedArgs{
        {&table, {1}, "ICoreWebView2ProcessFailedEventArgs", {&IID_ICoreWebView2ProcessFailedEventArgs}},
        kind};
    return reinterpret_cast<ICoreWebView2ProcessFailedEventArgs*>(args);
}

ICoreWebView2ContextMenuRequestedEventArgs* make_context_menu_args(const std::vector<std::string>& names) {
    static ICoreWebView2ContextMenuItemVtbl item_table = [] {
        auto t = make_table<ICoreWebView2ContextMenuItemVtbl>();
        t.get_Name = item_name;
        t.get_Kind = item_kind;
        return t;
    }();
    static ICoreWebView2ContextMenuItemCollectionVtbl items_table = [] {
        auto t = make_table<ICoreWebView2ContextMenuItemCollectionVtbl>();
        t.get_Count = items_count;
        t.GetValueAtIndex = items_at;
        t.RemoveValueAtIndex = items_remove;
        return t;
    }();
    static ICoreWebView2ContextMenuRequestedEventArgsVtbl table = [] {
        auto t = make_table<ICoreWebView2ContextMenuRequestedEventArgsVtbl>();
        t.get_MenuItems = menu_items;
        t.put_Handled = menu_put_handled;
        t.get_Handled = menu_get_handled;
        return t;
    }();
    auto* items = new MenuItems{{&items_table,
                                 {1},
                                 "ICoreWebView2ContextMenuItemCollection",
                                 {&IID_ICoreWebView2ContextMenuItemCollection}}};
    for (const std::string& name : names)
        items->items.push_back(new MenuItem{
            {&item_table, {1}, "ICoreWebView2ContextMenuItem", {&IID_ICoreWebView2ContextMenuItem}}, name});
    auto* args = new MenuArgs{{&table,
                               {1},
                               "ICoreWebView2ContextMenuRequestedEventArgs",
                               {&IID_ICoreWebView2ContextMenuRequestedEventArgs}},
                              items};
    return reinterpret_cast<ICoreWebView2ContextMenuRequestedEventArgs*>(args);
}

std::string menu_left(ICoreWebView2ContextMenuRequestedEventArgs* args, bool* handled) {
    const MenuArgs* menu = self<MenuArgs>(args);
    *handled = menu->handled;
    std::string left;
    for (const MenuItem* item : menu->items->items) left += (left.empty() ? "" : ",") + item->name;
    return left;
}

ICoreWebView2DownloadStartingEventArgs* make_download_args(BOOL** cancel, BOOL** handled) {
    static ICoreWebView2DownloadStartingEventArgsVtbl table = [] {
        auto t = make_table<ICoreWebView2DownloadStartingEventArgsVtbl>();
        t.put_Cancel = download_put_cancel;
        t.put_Handled = download_put_handled;
        return t;
    }();
    auto* args = new DownloadArgs{{&table,
                                   {1},
                                   "ICoreWebView2DownloadStartingEventArgs",
                                   {&IID_ICoreWebView2DownloadStartingEventArgs}}};
    *cancel = &args->cancel;
    *handled = &args->handled;
    return reinterpret_cast<ICoreWebView2DownloadStartingEventArgs*>(args);
}

ICoreWebView2PermissionRequestedEventArgs* make_permission_args(const std::wstring& uri,
                                                                COREWEBVIEW2_PERMISSION_KIND kind,
                                                                COREWEBVIEW2_PERMISSION_STATE** state) {
    static ICoreWebView2PermissionRequestedEventArgsVtbl table = [] {
        auto t = make_table<ICoreWebView2PermissionRequestedEventArgsVtbl>();
        t.get_Uri = permission_uri;
        t.get_PermissionKind = permission_kind;
        t.put_State = permission_put_state;
        return t;
    }();
    auto* args = new PermissionArgs{{&table,
                                     {1},
                                     "ICoreWebView2PermissionRequestedEventArgs",
                                     {&IID_ICoreWebView2PermissionRequestedEventArgs}},
                                    uri,
                                    kind};
    *state = &args->state;
    return reinterpret_cast<ICoreWebView2PermissionRequestedEventArgs*>(args);
}

ICoreWebView2ControllerOptions* make_controller_options() {
    static ICoreWebView2ControllerOptionsVtbl table = [] {
        auto t = make_table<ICoreWebView2ControllerOptionsVtbl>();
        t.put_IsInPrivateModeEnabled = options_put_private;
        t.put_ProfileName = options_put_profile;
        return t;
    }();
    auto* options =
        new Header{&table, {1}, "ICoreWebView2ControllerOptions", {&IID_ICoreWebView2ControllerOptions}};
    return reinterpret_cast<ICoreWebView2ControllerOptions*>(options);
}

}  // namespace stand_in
