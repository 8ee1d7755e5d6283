#pragma once

#include <WebView2.h>

#include <filesystem>

#include "platform/result.h"

namespace morvane::shell {

// Asks the WebView2 loader beside the executable for the runtime's environment, with
// the given user data folder; the handler hears when it is made. Fails, with the text
// the fatal start-up message gives, when the loader is missing or finds no runtime.
Status create_webview_environment(const std::filesystem::path& user_data_folder,
                                  ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

}  // namespace morvane::shell
