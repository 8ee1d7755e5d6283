#include "shell/webview_loader_windows.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <system_error>

#include "platform/system_error.h"
#include "platform/wide_text.h"

namespace morvane::shell {
namespace {

using CreateEnvironment =
    HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

std::filesystem::path executable_folder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            return std::filesystem::path(path).parent_path();
        }
        path.resize(path.size() * 2);
    }
}

std::string hresult_text(HRESULT result) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
    return text;
}

}  // namespace

// The loader is taken by its full path from the executable's folder, never looked for
// along the DLL search path, where a planted copy could stand in for it.
Status create_webview_environment(const std::filesystem::path& user_data_folder,
                                  ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    const std::filesystem::path loader_path = executable_folder() / L"WebView2Loader.dll";
    const std::string loader_name = platform::narrow(loader_path.wstring());
    HMODULE loader = LoadLibraryExW(loader_path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (loader == nullptr) {
        const std::error_code error(static_cast<int>(GetLastError()), std::system_category());
        return make_error("the WebView2 loader " + loader_name +
                          " cannot be loaded: " + platform::system_error_text(error));
    }
    auto create = reinterpret_cast<CreateEnvironment>(
        reinterpret_cast<void*>(GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
    if (create == nullptr)
        return make_error("the WebView2 loader " + loader_name +
                          " has no CreateCoreWebView2EnvironmentWithOptions");
    const HRESULT result = create(nullptr, user_data_folder.c_str(), nullptr, handler);
    if (result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))
        return make_error("no WebView2 runtime is installed (the WebView2 loader answered " +
                          hresult_text(result) + "); install the Microsoft Edge WebView2 Runtime");
    if (FAILED(result)) return make_error("the WebView2 runtime cannot be started: " + hresult_text(result));
    return {};
}

}  // namespace morvane::shell
