// The objects that carry one event to the launcher's handlers, and the response it
// makes for a file of its page.
#include <cstdio>

#include "stand_in.h"

namespace stand_in {
namespace {

// ---- a request for a file of the page ---------------------------------------------------

struct Request {
    Header header;
    std::wstring uri;
};

HRESULT STDMETHODCALLTYPE request_uri(ICoreWebView2WebResourceRequest* request, LPWSTR* uri) {
    *uri = task_copy(self<Request>(request)->uri);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE request_method(ICoreWebView2WebResourceRequest*, LPWSTR* method) {
    *method = task_copy(L"GET");
    return S_OK;
}

struct Response {
    Header header;
    IStream* content = nullptr;
    int status = 0;
    std::wstring reason;
    std::wstring headers;
};

struct RequestArgs {
    Header header;
    Request* request;
    Response* response = nullptr;
};

HRESULT STDMETHODCALLTYPE args_request(ICoreWebView2WebResourceRequestedEventArgs* args,
                                       ICoreWebView2WebResourceRequest** request) {
    auto* made = reinterpret_cast<ICoreWebView2WebResourceRequest*>(self<RequestArgs>(args)->request);
    made->lpVtbl->AddRef(made);
    *request = made;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE args_put_response(ICoreWebView2WebResourceRequestedEventArgs* args,
                                            ICoreWebView2WebResourceResponse* response) {
    if (response != nullptr) response->lpVtbl->AddRef(response);
    self<RequestArgs>(args)->response = reinterpret_cast<Response*>(response);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE args_context(ICoreWebView2WebResourceRequestedEventArgs*,
                                       COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) {
    *context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
    return S_OK;
}

std::string read_all(IStream* stream) {
    std::string bytes;
    if (stream == nullptr) return bytes;
    LARGE_INTEGER start{};
    stream->lpVtbl->Seek(stream, start, STREAM_SEEK_SET, nullptr);
    char buffer[65536];
    ULONG got = 0;
    while (SUCCEEDED(stream->lpVtbl->Read(stream, buffer, sizeof buffer, &got)) && got > 0)
        bytes.append(buffer, got);
    return bytes;
}

// ---- a web message --------------------------------------------------------------------

struct MessageArgs {
    Header header;
    std::wstring source;
    std::wstring text;
};

HRESULT STDMETHODCALLTYPE message_source(ICoreWebView2WebMessageReceivedEventArgs* args, LPWSTR* source) {
    *source = task_copy(self<MessageArgs>(args)->source);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE message_text(ICoreWebView2WebMessageReceivedEventArgs* args, LPWSTR* text) {
    *text = task_copy(self<MessageArgs>(args)->text);
    return S_OK;
}

// ---- a navigation and a new window --------------------------------------------------------

struct NavigationArgs {
    Header header;
    std::wstring uri;
    COREWEBVIEW2_NAVIGATION_KIND kind;
    BOOL cancel = FALSE;
};

HRESULT STDMETHODCALLTYPE navigation_kind(ICoreWebView2NavigationStartingEventArgs3* args,
                                          COREWEBVIEW2_NAVIGATION_KIND* kind) {
    *kind = self<NavigationArgs>(args)->kind;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE navigation_uri(ICoreWebView2NavigationStartingEventArgs* args, LPWSTR* uri) {
    *uri = task_copy(self<NavigationArgs>(args)->uri);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE navigation_put_cancel(ICoreWebView2NavigationStartingEventArgs* args, BOOL cancel) {
    self<NavigationArgs>(args)->cancel = cancel;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE navigation_get_cancel(ICoreWebView2NavigationStartingEventArgs* args,
                                                BOOL* cancel) {
    *cancel = self<NavigationArgs>(args)->cancel;
    return S_OK;
}

struct NewWindowArgs {
    Header header;
    std::wstring uri;
    BOOL handled = FALSE;
};

HRESULT STDMETHODCALLTYPE new_window_uri(ICoreWebView2NewWindowRequestedEventArgs* args, LPWSTR* uri) {
    *uri = task_copy(self<NewWindowArgs>(args)->uri);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE new_window_put_handled(ICoreWebView2NewWindowRequestedEventArgs* args,
                                                 BOOL handled) {
    self<NewWindowArgs>(args)->handled = handled;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE new_window_get_handled(ICoreWebView2NewWindowRequestedEventArgs* args,
                                                 BOOL* handled) {
    *handled = self<NewWindowArgs>(args)->handled;
    return S_OK;
}

}  // namespace

HRESULT STDMETHODCALLTYPE create_response(ICoreWebView2Environment*, IStream* content, int status,
                                          LPCWSTR reason, LPCWSTR headers,
                                          ICoreWebView2WebResourceResponse** response) {
    static ICoreWebView2WebResourceResponseVtbl table = make_table<ICoreWebView2WebResourceResponseVtbl>();
    if (content != nullptr) content->lpVtbl->AddRef(content);
    auto* made = new Response{
        {&table, {1}, "ICoreWebView2WebResourceResponse", {&IID_ICoreWebView2WebResourceResponse}},
        content,
        status,
        reason ? reason : L"",
        headers ? headers : L""};
    *response = reinterpret_cast<ICoreWebView2WebResourceResponse*>(made);
    return S_OK;
}

ICoreWebView2WebResourceRequestedEventArgs* make_request_args(const std::wstring& uri) {
    static ICoreWebView2WebResourceRequestVtbl request_table = [] {
        auto t = make_table<ICoreWebView2WebResourceRequestVtbl>();
        t.get_Uri = request_uri;
        t.get_Method = request_method;
        return t;
    }();
    static ICoreWebView2WebResourceRequestedEventArgsVtbl table = [] {
        auto t = make_table<ICoreWebView2WebResourceRequestedEventArgsVtbl>();
        t.get_Request = args_request;
        t.put_Response = args_put_response;
        t.get_ResourceContext = args_context;
        return t;
    }();
    auto* request = new Request{
        {&request_table, {1}, "ICoreWebView2WebResourceRequest", {&IID_ICoreWebView2WebResourceRequest}},
        uri};
    auto* args = new RequestArgs{{&table,
                                  {1},
                                  "ICoreWebView2WebResourceRequestedEventArgs",
                                  {&IID_ICoreWebView2WebResourceRequestedEventArgs}},
                                 request};
    return reinterpret_cast<ICoreWebView2WebResourceRequestedEventArgs*>(args);
}

// The body goes to a file of its own beside the record, named in the record's line.
void record_response(const std::wstring& uri, ICoreWebView2WebResourceRequestedEventArgs* args) {
    const Response* response = reinterpret_cast<RequestArgs*>(args)->response;
    if (response == nullptr) {
        record({"response", narrow(uri.c_str()), "none"});
        return;
    }
    static int bodies = 0;
    const std::string name = "body-" + std::to_string(++bodies) + ".bin";
    const std::string body = read_all(response->content);
    const std::wstring path = setting(L"MORVANE_STAND_IN_RECORD") + L"\\" + widen(name);
    if (FILE* file = _wfopen(path.c_str(), L"wb")) {
        std::fwrite(body.data(), 1, body.size(), file);
        std::fclose(file);
    }
    record({"response", narrow(uri.c_str()), std::to_string(response->status),
            narrow(response->reason.c_str()), narrow(response->headers.c_str()), name});
}

ICoreWebView2WebMessageReceivedEventArgs* make_message_args(const std::wstring& source,
                                                            const std::wstring& text) {
    static ICoreWebView2WebMessageReceivedEventArgsVtbl table = [] {
        auto t = make_table<ICoreWebView2WebMessageReceivedEventArgsVtbl>();
        t.get_Source = message_source;
        t.TryGetWebMessageAsString = message_text;
        return t;
    }();
    auto* args = new MessageArgs{{&table,
                                  {1},
                                  "ICoreWebView2WebMessageReceivedEventArgs",
                                  {&IID_ICoreWebView2WebMessageReceivedEventArgs}},
                                 source,
                                 text};
    return reinterpret_cast<ICoreWebView2WebMessageReceivedEventArgs*>(args);
}

ICoreWebView2NavigationStartingEventArgs* make_navigation_args(const std::wstring& uri,
                                                               COREWEBVIEW2_NAVIGATION_KIND kind,
                                                               BOOL** cancel) {
    static ICoreWebView2NavigationStartingEventArgs3Vtbl table = [] {
        auto t = make_table<ICoreWebView2NavigationStartingEventArgs3Vtbl>();
        put(t.get_Uri, navigation_uri);
        put(t.put_Cancel, navigation_put_cancel);
        put(t.get_Cancel, navigation_get_cancel);
        t.get_NavigationKind = navigation_kind;
        return t;
    }();
    auto* args = new NavigationArgs{
        {&table,
         {1},
         "ICoreWebView2NavigationStartingEventArgs",
         {&IID_ICoreWebView2NavigationStartingEventArgs, &IID_ICoreWebView2NavigationStartingEventArgs2,
          &IID_ICoreWebView2NavigationStartingEventArgs3}},
        uri,
        kind};
    *cancel = &args->cancel;
    return reinterpret_cast<ICoreWebView2NavigationStartingEventArgs*>(args);
}

ICoreWebView2NewWindowRequestedEventArgs* make_new_window_args(const std::wstring& uri, BOOL** handled) {
    static ICoreWebView2NewWindowRequestedEventArgsVtbl table = [] {
        auto t = make_table<ICoreWebView2NewWindowRequestedEventArgsVtbl>();
        t.get_Uri = new_window_uri;
        t.put_Handled = new_window_put_handled;
        t.get_Handled = new_window_get_handled;
        return t;
    }();
    auto* args = new NewWindowArgs{{&table,
                                    {1},
                                    "ICoreWebView2NewWindowRequestedEventArgs",
                                    {&IID_ICoreWebView2NewWindowRequestedEventArgs}},
                                   uri};
    *handled = &args->handled;
    return reinterpret_cast<ICoreWebView2NewWindowRequestedEventArgs*>(args);
}

}  // namespace stand_in
