// The environment, the controller, the view and its settings: what the launcher's window
// calls, each call recorded.
#include <cstdio>
#include <mutex>

#include "stand_in.h"

namespace stand_in {
namespace {

std::string yes_no(BOOL value) {
    return value ? "1" : "0";
}

template <typename Handler>
struct Handlers {
    std::vector<Handler*> list;
    HRESULT add(Handler* handler, EventRegistrationToken* token) {
        handler->lpVtbl->AddRef(handler);
        list.push_back(handler);
        token->value = static_cast<INT64>(list.size());
        return S_OK;
    }
};

// ---- settings -------------------------------------------------------------------------

struct Settings {
    Header header;
};

template <const char* kName>
HRESULT STDMETHODCALLTYPE put_setting(ICoreWebView2Settings6*, BOOL value) {
    record({"setting", kName, yes_no(value)});
    return S_OK;
}

constexpr char kDevTools[] = "AreDevToolsEnabled";
constexpr char kStatusBar[] = "IsStatusBarEnabled";
constexpr char kZoom[] = "IsZoomControlEnabled";
constexpr char kAccelerators[] = "AreBrowserAcceleratorKeysEnabled";
constexpr char kContextMenus[] = "AreDefaultContextMenusEnabled";
constexpr char kScriptDialogs[] = "AreDefaultScriptDialogsEnabled";
constexpr char kWebMessages[] = "IsWebMessageEnabled";
constexpr char kScript[] = "IsScriptEnabled";
constexpr char kBuiltInErrorPage[] = "IsBuiltInErrorPageEnabled";
constexpr char kHostObjects[] = "AreHostObjectsAllowed";
constexpr char kPasswordAutosave[] = "IsPasswordAutosaveEnabled";
constexpr char kGeneralAutofill[] = "IsGeneralAutofillEnabled";
constexpr char kPinchZoom[] = "IsPinchZoomEnabled";
constexpr char kSwipeNavigation[] = "IsSwipeNavigationEnabled";

ICoreWebView2Settings6* settings_object() {
    static ICoreWebView2Settings6Vtbl table = [] {
        auto t = make_table<ICoreWebView2Settings6Vtbl>();
        t.put_AreDevToolsEnabled = put_setting<kDevTools>;
        t.put_IsStatusBarEnabled = put_setting<kStatusBar>;
        t.put_IsZoomControlEnabled = put_setting<kZoom>;
        t.put_AreBrowserAcceleratorKeysEnabled = put_setting<kAccelerators>;
        t.put_AreDefaultContextMenusEnabled = put_setting<kContextMenus>;
        t.put_AreDefaultScriptDialogsEnabled = put_setting<kScriptDialogs>;
        t.put_IsWebMessageEnabled = put_setting<kWebMessages>;
        t.put_IsScriptEnabled = put_setting<kScript>;
        t.put_IsBuiltInErrorPageEnabled = put_setting<kBuiltInErrorPage>;
        t.put_AreHostObjectsAllowed = put_setting<kHostObjects>;
        t.put_IsPasswordAutosaveEnabled = put_setting<kPasswordAutosave>;
        t.put_IsGeneralAutofillEnabled = put_setting<kGeneralAutofill>;
        t.put_IsPinchZoomEnabled = put_setting<kPinchZoom>;
        t.put_IsSwipeNavigationEnabled = put_setting<kSwipeNavigation>;
        return t;
    }();
    static Settings settings{
        {&table,
         {1},
         "ICoreWebView2Settings",
         {&IID_ICoreWebView2Settings, &IID_ICoreWebView2Settings2, &IID_ICoreWebView2Settings3,
          &IID_ICoreWebView2Settings4, &IID_ICoreWebView2Settings5, &IID_ICoreWebView2Settings6}}};
    return reinterpret_cast<ICoreWebView2Settings6*>(&settings);
}

// ---- the view -------------------------------------------------------------------------

struct View {
    Header header;
    HWND parent = nullptr;
    std::vector<std::wstring> filters;
    Handlers<ICoreWebView2WebResourceRequestedEventHandler> resource_requested;
    Handlers<ICoreWebView2WebMessageReceivedEventHandler> message_received;
    Handlers<ICoreWebView2NavigationStartingEventHandler> navigation_starting;
    Handlers<ICoreWebView2NewWindowRequestedEventHandler> new_window_requested;
    Handlers<ICoreWebView2ProcessFailedEventHandler> process_failed;
    Handlers<ICoreWebView2NavigationStartingEventHandler> frame_navigation_starting;
    Handlers<ICoreWebView2PermissionRequestedEventHandler> permission_requested;
    Handlers<ICoreWebView2DownloadStartingEventHandler> download_starting;
    Handlers<ICoreWebView2ContextMenuRequestedEventHandler> context_menu_requested;
    std::atomic<int> posts{0};
    std::mutex posted_lock;
    std::vector<std::string> posted;
    bool started = false;
};

View* the_view();

HRESULT STDMETHODCALLTYPE get_settings(ICoreWebView2*, ICoreWebView2Settings** settings) {
    auto* object = settings_object();
    object->lpVtbl->AddRef(object);
    *settings = reinterpret_cast<ICoreWebView2Settings*>(object);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE navigate(ICoreWebView2* view, LPCWSTR uri) {
    record({"navigate", narrow(uri)});
    View* v = self<View>(view);
    // The runtime asks whether it may go there, then fetches the document, then the
    // page runs: here the scenario stands in for the page.
    raise_navigation(uri);
    raise_resource_request(uri);
    if (!v->started) {
        v->started = true;
        start_scenario(v->parent);
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE add_filter(ICoreWebView2* view, LPCWSTR uri,
                                     COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
    record({"filter", narrow(uri), std::to_string(context)});
    self<View>(view)->filters.push_back(uri);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE add_resource_requested(ICoreWebView2* view,
                                                 ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                 EventRegistrationToken* token) {
    return self<View>(view)->resource_requested.add(handler, token);
}

HRESULT STDMETHODCALLTYPE add_message_received(ICoreWebView2* view,
                                               ICoreWebView2WebMessageReceivedEventHandler* handler,
                                               EventRegistrationToken* token) {
    return self<View>(view)->message_received.add(handler, token);
}

HRESULT STDMETHODCALLTYPE add_navigation_starting(ICoreWebView2* view,
                                                  ICoreWebView2NavigationStartingEventHandler* handler,
                                                  EventRegistrationToken* token) {
    return self<View>(view)->navigation_starting.add(handler, token);
}

HRESULT STDMETHODCALLTYPE add_new_window_requested(ICoreWebView2* view,
                                                   ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                   EventRegistrationToken* token) {
    return self<View>(view)->new_window_requested.add(handler, token);
}

HRESULT STDMETHODCALLTYPE add_process_failed(ICoreWebView2* view,
                                             ICoreWebView2ProcessFailedEventHandler* handler,
                                             EventRegistrationToken* token) {
    return self<View>(view)->process_failed.add(handler, token);
}

HRESULT STDMETHODCALLTYPE add_frame_navigation_starting(ICoreWebView2* view,
                                                        ICoreWebView2NavigationStartingEventHandler* handler,
                                                        EventRegistrationToken* token) {
    return self<View>(view)->frame_navigation_starting.add(handler, token);
}

HRESULT STDMETHODCALLTYPE add_permission_requested(ICoreWebView2* view,
                                                   ICoreWebView2PermissionRequestedEventHandler* handler,
                                                   EventRegistrationToken* token) {
    return self<View>(view)->permission_requested.add(handler, token);
}

HRESULT STDMETHODCALLTYPE add_download_starting(ICoreWebView2* view,
                                                ICoreWebView2DownloadStartingEventHandler* handler,
                                                EventRegistrationToken* token) {
    return self<View>(view)->download_starting.add(handler, token);
}

HRESULT STDMETHODCALLTYPE add_context_menu_requested(ICoreWebView2* view,
                                                     ICoreWebView2ContextMenuRequestedEventHandler* handler,
                                                     EventRegistrationToken* token) {
    return self<View>(view)->context_menu_requested.add(handler, token);
}

struct ScriptCall {
    ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler;
};

void answer_script(void* argument) {
    auto* call = static_cast<ScriptCall*>(argument);
    call->handler->lpVtbl->Invoke(call->handler, S_OK, L"1");
    call->handler->lpVtbl->Release(call->handler);
    delete call;
}

HRESULT STDMETHODCALLTYPE
add_script(ICoreWebView2*, LPCWSTR script,
           ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
    record({"script", narrow(script)});
    if (handler != nullptr) {
        handler->lpVtbl->AddRef(handler);
        run_later(answer_script, new ScriptCall{handler});
    }
    return S_OK;
}

void keep_post(View* view, std::string text) {
    {
        const std::lock_guard<std::mutex> held(view->posted_lock);
        view->posted.push_back(std::move(text));
    }
    ++view->posts;
}

HRESULT STDMETHODCALLTYPE post_string(ICoreWebView2* view, LPCWSTR text) {
    record({"post", narrow(text)});
    keep_post(self<View>(view), narrow(text));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE post_json(ICoreWebView2* view, LPCWSTR json) {
    record({"post-json", narrow(json)});
    keep_post(self<View>(view), narrow(json));
    return S_OK;
}

// The view claims the interfaces up to ICoreWebView2_11, whose table holds all of
// theirs, so that the launcher's asking for a newer one is on the record.
View* the_view() {
    static ICoreWebView2_11Vtbl table = [] {
        auto t = make_table<ICoreWebView2_11Vtbl>();
        put(t.get_Settings, get_settings);
        put(t.Navigate, navigate);
        put(t.AddWebResourceRequestedFilter, add_filter);
        put(t.add_WebResourceRequested, add_resource_requested);
        put(t.add_WebMessageReceived, add_message_received);
        put(t.add_NavigationStarting, add_navigation_starting);
        put(t.add_NewWindowRequested, add_new_window_requested);
        put(t.add_ProcessFailed, add_process_failed);
        put(t.add_FrameNavigationStarting, add_frame_navigation_starting);
        put(t.add_PermissionRequested, add_permission_requested);
        put(t.add_DownloadStarting, add_download_starting);
        put(t.add_ContextMenuRequested, add_context_menu_requested);
        put(t.AddScriptToExecuteOnDocumentCreated, add_script);
        put(t.PostWebMessageAsString, post_string);
        put(t.PostWebMessageAsJson, post_json);
        return t;
    }();
    static View view{{&table,
                      {1},
                      "ICoreWebView2",
                      {&IID_ICoreWebView2, &IID_ICoreWebView2_2, &IID_ICoreWebView2_3, &IID_ICoreWebView2_4,
                       &IID_ICoreWebView2_5, &IID_ICoreWebView2_6, &IID_ICoreWebView2_7, &IID_ICoreWebView2_8,
                       &IID_ICoreWebView2_9, &IID_ICoreWebView2_10, &IID_ICoreWebView2_11}}};
    return &view;
}

// A controller made again (after the browser process ended) comes with a new view:
// nothing the old one was told carries over.
void renew_view() {
    View* view = the_view();
    view->filters.clear();
    view->resource_requested.list.clear();
    view->message_received.list.clear();
    view->navigation_starting.list.clear();
    view->new_window_requested.list.clear();
    view->process_failed.list.clear();
    view->frame_navigation_starting.list.clear();
    view->permission_requested.list.clear();
    view->download_starting.list.clear();
    view->context_menu_requested.list.clear();
}

ICoreWebView2* view_interface() {
    return reinterpret_cast<ICoreWebView2*>(the_view());
}

// ---- the controller -------------------------------------------------------------------

HRESULT STDMETHODCALLTYPE get_view(ICoreWebView2Controller*, ICoreWebView2** view) {
    *view = view_interface();
    (*view)->lpVtbl->AddRef(*view);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE put_bounds(ICoreWebView2Controller*, RECT bounds) {
    record({"bounds", rectangle(bounds)});
    return S_OK;
}

HRESULT STDMETHODCALLTYPE parent_moved(ICoreWebView2Controller*) {
    return S_OK;
}

HRESULT STDMETHODCALLTYPE put_visible(ICoreWebView2Controller*, BOOL visible) {
    record({"visible", yes_no(visible)});
    return S_OK;
}

HRESULT STDMETHODCALLTYPE move_focus(ICoreWebView2Controller*, COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
    record({"focus", std::to_string(reason)});
    return S_OK;
}

HRESULT STDMETHODCALLTYPE close_controller(ICoreWebView2Controller*) {
    record({"close-controller"});
    return S_OK;
}

HRESULT STDMETHODCALLTYPE put_background(ICoreWebView2Controller2*, COREWEBVIEW2_COLOR color) {
    record({"background", std::to_string(color.A) + "," + std::to_string(color.R) + "," +
                              std::to_string(color.G) + "," + std::to_string(color.B)});
    return S_OK;
}

ICoreWebView2Controller* the_controller() {
    static ICoreWebView2Controller2Vtbl table = [] {
        auto t = make_table<ICoreWebView2Controller2Vtbl>();
        put(t.get_CoreWebView2, get_view);
        put(t.put_Bounds, put_bounds);
        put(t.NotifyParentWindowPositionChanged, parent_moved);
        put(t.put_IsVisible, put_visible);
        put(t.MoveFocus, move_focus);
        put(t.Close, close_controller);
        t.put_DefaultBackgroundColor = put_background;
        return t;
    }();
    static Header controller{&table,
                             {1},
                             "ICoreWebView2Controller",
                             {&IID_ICoreWebView2Controller, &IID_ICoreWebView2Controller2}};
    return reinterpret_cast<ICoreWebView2Controller*>(&controller);
}

// ---- the environment ------------------------------------------------------------------

struct ControllerCall {
    ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler;
};

void answer_controller(void* argument) {
    auto* call = static_cast<ControllerCall*>(argument);
    call->handler->lpVtbl->Invoke(call->handler, S_OK, the_controller());
    call->handler->lpVtbl->Release(call->handler);
    delete call;
}

std::string class_name(HWND window) {
    wchar_t name[256] = L"";
    GetClassNameW(window, name, 256);
    return narrow(name);
}

HRESULT STDMETHODCALLTYPE
create_controller(ICoreWebView2Environment*, HWND parent,
                  ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
    record({"controller", class_name(parent)});
    if (the_view()->started) renew_view();
    the_view()->parent = parent;
    handler->lpVtbl->AddRef(handler);
    run_later(answer_controller, new ControllerCall{handler});
    return S_OK;
}

HRESULT STDMETHODCALLTYPE create_options(ICoreWebView2Environment10*,
                                         ICoreWebView2ControllerOptions** options) {
    *options = make_controller_options();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE create_controller_with_options(
    ICoreWebView2Environment10* environment, HWND parent, ICoreWebView2ControllerOptions*,
    ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
    return create_controller(reinterpret_cast<ICoreWebView2Environment*>(environment), parent, handler);
}

std::vector<ICoreWebView2NewBrowserVersionAvailableEventHandler*> version_handlers;

HRESULT STDMETHODCALLTYPE add_new_version(ICoreWebView2Environment*,
                                          ICoreWebView2NewBrowserVersionAvailableEventHandler* handler,
                                          EventRegistrationToken* token) {
    handler->lpVtbl->AddRef(handler);
    version_handlers.push_back(handler);
    token->value = static_cast<INT64>(version_handlers.size());
    return S_OK;
}

}  // namespace

HRESULT STDMETHODCALLTYPE create_response(ICoreWebView2Environment*, IStream* content, int status,
                                          LPCWSTR reason, LPCWSTR headers,
                                          ICoreWebView2WebResourceResponse** response);

ICoreWebView2Environment* make_environment() {
    static ICoreWebView2Environment10Vtbl table = [] {
        auto t = make_table<ICoreWebView2Environment10Vtbl>();
        put(t.CreateCoreWebView2Controller, create_controller);
        put(t.CreateWebResourceResponse, create_response);
        put(t.add_NewBrowserVersionAvailable, add_new_version);
        t.CreateCoreWebView2ControllerOptions = create_options;
        t.CreateCoreWebView2ControllerWithOptions = create_controller_with_options;
        return t;
    }();
    static Header environment{
        &table,
        {1},
        "ICoreWebView2Environment",
        {&IID_ICoreWebView2Environment, &IID_ICoreWebView2Environment2, &IID_ICoreWebView2Environment3,
         &IID_ICoreWebView2Environment4, &IID_ICoreWebView2Environment5, &IID_ICoreWebView2Environment6,
         &IID_ICoreWebView2Environment7, &IID_ICoreWebView2Environment8, &IID_ICoreWebView2Environment9,
         &IID_ICoreWebView2Environment10}};
    return reinterpret_cast<ICoreWebView2Environment*>(&environment);
}

int posted_messages() {
    return the_view()->posts;
}

std::vector<std::string> posted_texts() {
    View* view = the_view();
    const std::lock_guard<std::mutex> held(view->posted_lock);
    return view->posted;
}

// ---- events ---------------------------------------------------------------------------

ICoreWebView2NavigationStartingEventArgs* make_navigation_args(const std::wstring& uri,
                                                               COREWEBVIEW2_NAVIGATION_KIND kind,
                                                               BOOL** cancel);
ICoreWebView2WebResourceRequestedEventArgs* make_request_args(const std::wstring& uri);
void record_response(const std::wstring& uri, ICoreWebView2WebResourceRequestedEventArgs* args);
ICoreWebView2WebMessageReceivedEventArgs* make_message_args(const std::wstring& source,
                                                            const std::wstring& text);
ICoreWebView2NewWindowRequestedEventArgs* make_new_window_args(const std::wstring& uri, BOOL** handled);

void raise_navigation(const std::wstring& uri) {
    raise_navigation(uri, COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT);
}

void raise_navigation(const std::wstring& uri, COREWEBVIEW2_NAVIGATION_KIND kind) {
    BOOL* cancel = nullptr;
    auto* args = make_navigation_args(uri, kind, &cancel);
    for (auto* handler : the_view()->navigation_starting.list)
        handler->lpVtbl->Invoke(handler, view_interface(), args);
    record({"navigation", narrow(uri.c_str()), *cancel ? "cancelled" : "allowed"});
}

void raise_frame_navigation(const std::wstring& uri) {
    BOOL* cancel = nullptr;
    auto* args = make_navigation_args(uri, COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT, &cancel);
    for (auto* handler : the_view()->frame_navigation_starting.list)
        handler->lpVtbl->Invoke(handler, view_interface(), args);
    record({"frame-navigation", narrow(uri.c_str()), *cancel ? "cancelled" : "allowed"});
}

void raise_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    record({"process-failed", std::to_string(kind)});
    auto* args = make_process_failed_args(kind);
    for (auto* handler : the_view()->process_failed.list)
        handler->lpVtbl->Invoke(handler, view_interface(), args);
}

void raise_context_menu(const std::vector<std::string>& items) {
    auto* args = make_context_menu_args(items);
    for (auto* handler : the_view()->context_menu_requested.list)
        handler->lpVtbl->Invoke(handler, view_interface(), args);
    bool handled = false;
    const std::string left = menu_left(args, &handled);
    record({"context-menu", left, handled ? "not shown" : "shown"});
}

void raise_download(const std::wstring& uri) {
    BOOL* cancel = nullptr;
    BOOL* handled = nullptr;
    auto* args = make_download_args(&cancel, &handled);
    for (auto* handler : the_view()->download_starting.list)
        handler->lpVtbl->Invoke(handler, view_interface(), args);
    record(
        {"download", narrow(uri.c_str()), *cancel ? "cancelled" : "saved", *handled ? "handled" : "shown"});
}

void raise_permission(const std::wstring& uri, COREWEBVIEW2_PERMISSION_KIND kind) {
    COREWEBVIEW2_PERMISSION_STATE* state = nullptr;
    auto* args = make_permission_args(uri, kind, &state);
    for (auto* handler : the_view()->permission_requested.list)
        handler->lpVtbl->Invoke(handler, view_interface(), args);
    const char* names[] = {"default", "allow", "deny"};
    record({"permission", narrow(uri.c_str()), std::to_string(kind), *state <= 2 ? names[*state] : "?"});
}

void raise_new_browser_version() {
    for (auto* handler : version_handlers) handler->lpVtbl->Invoke(handler, make_environment(), nullptr);
    record({"new-browser-version"});
}

// Only addresses the launcher asked for reach its handler; any other would go to the
// network, which the record shows.
void raise_resource_request(const std::wstring& uri) {
    bool filtered = false;
    for (const std::wstring& filter : the_view()->filters) {
        const bool wildcard = !filter.empty() && filter.back() == L'*';
        const std::wstring stem = wildcard ? filter.substr(0, filter.size() - 1) : filter;
        filtered = filtered || (wildcard ? uri.starts_with(stem) : uri == stem);
    }
    if (!filtered) {
        record({"response", narrow(uri.c_str()), "not filtered"});
        return;
    }
    auto* args = make_request_args(uri);
    for (auto* handler : the_view()->resource_requested.list)
        handler->lpVtbl->Invoke(handler, view_interface(), args);
    record_response(uri, args);
}

void raise_web_message(const std::wstring& source, const std::wstring& text) {
    auto* args = make_message_args(source, text);
    for (auto* handler : the_view()->message_received.list)
        handler->lpVtbl->Invoke(handler, view_interface(), args);
}

void raise_new_window(const std::wstring& uri) {
    BOOL* handled = nullptr;
    auto* args = make_new_window_args(uri, &handled);
    for (auto* handler : the_view()->new_window_requested.list)
        handler->lpVtbl->Invoke(handler, view_interface(), args);
    record({"new-window", narrow(uri.c_str()), *handled ? "handled" : "opened by the browser"});
}

}  // namespace stand_in
