#include "shell/page_requests_windows.h"

#include <shlwapi.h>

#include <cstdio>
#include <string>

#include "platform/wide_text.h"
#include "shell/asset_server.h"
#include "shell/page_origin.h"
#include "shell/webview_handlers_windows.h"

namespace morvane::shell {
namespace {

// The path and query of an address of the page's origin, without its fragment.
std::string request_path(const std::string& uri) {
    std::string path = uri.substr(std::string_view(kPageOrigin).size());
    const size_t end = path.find_first_of("?#");
    if (end != std::string::npos) path.resize(end);
    return path.empty() ? "/" : path;
}

std::wstring response_headers(const ServedAsset& served) {
    std::string headers = "Content-Type: " + served.content_type;
    if (served.content_security_policy)
        headers += "\r\nContent-Security-Policy: " + *served.content_security_policy;
    return platform::widen(headers);
}

HRESULT respond(const ShellState& state, ICoreWebView2WebResourceRequestedEventArgs* args, int status,
                const char* reason, const std::string& body, const std::wstring& headers) {
    ComPtr<IStream> stream;
    stream.Attach(
        SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()), static_cast<UINT>(body.size())));
    ComPtr<ICoreWebView2WebResourceResponse> response;
    const HRESULT made = state.environment->CreateWebResourceResponse(
        stream.Get(), status, platform::widen(reason).c_str(), headers.c_str(), &response);
    if (FAILED(made)) return made;
    return args->put_Response(response.Get());
}

HRESULT answer_request(const ShellState& state, ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(&request))) return E_FAIL;
    LPWSTR uri = nullptr;
    if (FAILED(request->get_Uri(&uri))) return E_FAIL;
    const std::string address = platform::narrow(uri);
    CoTaskMemFree(uri);
    if (!is_page_address(address)) return S_OK;
    auto served = serve_asset(state.app.page_files, request_path(address), state.app.content_security_policy);
    if (!served.ok())
        return respond(state, args, 500, "Internal Server Error", served.error(),
                       L"Content-Type: text/plain");
    if (served->fallback_notice) std::fprintf(stderr, "%s\n", served->fallback_notice->c_str());
    return respond(state, args, 200, "OK", served->body, response_headers(*served));
}

}  // namespace

void serve_page_files(ShellState& state) {
    const std::wstring filter = platform::widen(std::string(kPageOrigin) + "/*");
    state.view->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    EventRegistrationToken token;
    state.view->add_WebResourceRequested(
        ResourceRequested::make([&state](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
            HRESULT result = E_FAIL;
            run_guarded(state.failures, "Page file request", [&] { result = answer_request(state, args); });
            return result;
        }).Get(),
        &token);
}

}  // namespace morvane::shell
