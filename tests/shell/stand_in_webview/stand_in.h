#pragma once

// A stand-in for the WebView2 runtime, for tests only. The official loader (that of the
// SDK version scripts/install-windows-deps pins), pointed at a folder by
// WEBVIEW2_BROWSER_EXECUTABLE_FOLDER, loads EBWebView\x64\EmbeddedBrowserWebView.dll from
// it and asks it for an environment through CreateWebViewEnvironmentWithOptionsInternal; this library answers
// with the few objects the launcher's window uses, records every call it gets, and plays a scenario against
// the window as a page would. It renders nothing and runs no script: what it shows is the window's side of
// the conversation only.
//
// Its own settings come from the environment the test starts the launcher with:
//   MORVANE_STAND_IN_SCENARIO  a file of steps, one per line, fields split by tabs
//   MORVANE_STAND_IN_RECORD    a folder where it writes record.txt and the bodies it got
#define CINTERFACE
#define COBJMACROS
#include <WebView2.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

namespace stand_in {

// Every object starts with its interface's table and this header, so that any method,
// even one the stand-in has not written, can name the object it was called on.
struct Header {
    const void* table;
    std::atomic<ULONG> references{1};
    const char* name;
    std::vector<const IID*> interfaces;
};

// Fills a table with methods that record their slot and answer E_NOTIMPL, and the
// three IUnknown ones; the caller then sets the methods it implements.
void fill_table(void* table, size_t size);

template <typename Table>
Table make_table() {
    Table table{};
    fill_table(&table, sizeof table);
    return table;
}

// Puts a method into a table whose slots name a newer interface than the method does:
// the newer interfaces only add slots, so the object is the same.
template <typename Slot, typename Method>
void put(Slot& slot, Method method) {
    slot = reinterpret_cast<Slot>(reinterpret_cast<void*>(method));
}

// The object behind an interface pointer: its table and header come first.
template <typename Object, typename Interface>
Object* self(Interface* pointer) {
    return reinterpret_cast<Object*>(pointer);
}

// Appends one line to the record: fields split by tabs, each escaped so that a line
// stays a line.
void record(const std::vector<std::string>& fields);
std::string narrow(const wchar_t* text);
std::string rectangle(const RECT& r);  // "left,top,right,bottom"
std::wstring widen(const std::string& text);
LPWSTR task_copy(const std::wstring& text);

// Runs the function later on the thread that owns the window, as the runtime answers
// its completed handlers.
void run_later(void (*function)(void*), void* argument);

// The objects: made once, kept until the process ends.
ICoreWebView2Environment* make_environment();
ICoreWebView2Controller* make_controller(HWND parent);

// Events the scenario raises on the view.
void raise_navigation(const std::wstring& uri);
void raise_resource_request(const std::wstring& uri);
void raise_web_message(const std::wstring& source, const std::wstring& text);
void raise_new_window(const std::wstring& uri);
void raise_navigation(const std::wstring& uri, COREWEBVIEW2_NAVIGATION_KIND kind);
void raise_frame_navigation(const std::wstring& uri);
void raise_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
void raise_context_menu(const std::vector<std::string>& items);
void raise_download(const std::wstring& uri);
void raise_permission(const std::wstring& uri, COREWEBVIEW2_PERMISSION_KIND kind);
void raise_new_browser_version();

// The event arguments those raise, made in stand_in_features.cpp.
ICoreWebView2ProcessFailedEventArgs* make_process_failed_args(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
// Answers the names left in the menu, "-" for a separator, split by commas, and
// whether the launcher kept the menu from showing.
ICoreWebView2ContextMenuRequestedEventArgs* make_context_menu_args(const std::vector<std::string>& items);
std::string menu_left(ICoreWebView2ContextMenuRequestedEventArgs* args, bool* handled);
ICoreWebView2DownloadStartingEventArgs* make_download_args(BOOL** cancel, BOOL** handled);
ICoreWebView2PermissionRequestedEventArgs* make_permission_args(const std::wstring& uri,
                                                                COREWEBVIEW2_PERMISSION_KIND kind,
                                                                COREWEBVIEW2_PERMISSION_STATE** state);
ICoreWebView2ControllerOptions* make_controller_options();
int posted_messages();
// What the launcher posted to the page so far, in order.
std::vector<std::string> posted_texts();

// Starts the scenario once the launcher has asked for its page.
void start_scenario(HWND parent);
std::wstring setting(const wchar_t* name);

}  // namespace stand_in
