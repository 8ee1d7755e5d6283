#include "shell/page_scheme_webkitgtk.h"

#include <cstdio>

#include "core/guarded_call.h"
#include "shell/asset_server.h"
#include "shell/glib_ptr_webkitgtk.h"

namespace morvane::shell {
namespace {

void finish_with_error(WebKitURISchemeRequest* request, const std::string& message) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void finish_with_asset(WebKitURISchemeRequest* request, const ServedAsset& served) {
    const auto size = static_cast<gint64>(served.body.size());
    GBytes* bytes = g_bytes_new(served.body.data(), served.body.size());
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    webkit_uri_scheme_response_set_content_type(response.get(), served.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (served.content_security_policy)
        soup_message_headers_append(headers, "Content-Security-Policy",
                                    served.content_security_policy->c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void answer_request(const ShellState& state, WebKitURISchemeRequest* request) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto served =
        serve_asset(state.app.page_files, path != nullptr ? path : "/", state.app.content_security_policy);
    if (!served.ok()) return finish_with_error(request, served.error());
    if (served->fallback_notice) std::fprintf(stderr, "%s\n", served->fallback_notice->c_str());
    finish_with_asset(request, *served);
}

// Every request must be finished, or the page waits for it for ever.
void on_page_request(WebKitURISchemeRequest* request, gpointer data) {
    const ShellState& state = *static_cast<const ShellState*>(data);
    bool answered = false;
    run_guarded(state.failures, "Page file request", [&] {
        answer_request(state, request);
        answered = true;
    });
    if (!answered) finish_with_error(request, "the page file could not be served");
}

}  // namespace

void register_page_scheme(ShellState& state, WebKitWebContext* context) {
    webkit_web_context_register_uri_scheme(context, kPageScheme, on_page_request, &state, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);
}

}  // namespace morvane::shell
