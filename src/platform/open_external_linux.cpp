/*
 * Asks GIO to launch the default application for the address and turns its error into a status.
 */
#include <gio/gio.h>

#include <memory>

#include "platform/open_external.h"

namespace morvane::platform {

Status open_with_default_handler(const std::string& url) {
    GError* raw_error = nullptr;
    gboolean launched = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw_error);
    // Frees the error GIO allocated on every return; on success it stays null.
    std::unique_ptr<GError, decltype(&g_error_free)> error(raw_error, g_error_free);
    if (launched) return {};
    return make_error(error ? error->message : "no handler could open the address");
}

}  // namespace morvane::platform
