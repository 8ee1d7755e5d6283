#include "shell/window_frame_windows.h"

#include <windowsx.h>

#include "platform/process.h"
#include "platform/wide_text.h"
#include "shell/view_settings_windows.h"

namespace morvane::shell {
namespace {

constexpr wchar_t kWindowClass[] = L"MorvaneLauncherWindow";
constexpr UINT kRunTask = WM_APP + 1;
// Logical pixels along each edge where a press resizes the window instead of reaching
// the page, which covers everything else.
constexpr int kResizeMargin = 4;
// The page's own background, shown in the margin and before the first paint.
constexpr COLORREF kBackground = RGB(kPageBackground[0], kPageBackground[1], kPageBackground[2]);

int scaled(HWND window, int logical) {
    return MulDiv(logical, static_cast<int>(GetDpiForWindow(window)), 96);
}

// With the frame gone the client area is the whole window. A maximised window reaches
// past its screen's edges by a frame the system chooses, so its client area is cut back
// to the screen's work area, which is exactly what the player sees of it.
LRESULT client_area(HWND window, NCCALCSIZE_PARAMS* params) {
    if (!IsZoomed(window)) return 0;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (!GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor)) return 0;
    RECT& rect = params->rgrc[0];
    IntersectRect(&rect, &rect, &monitor.rcWork);
    return 0;
}

LRESULT hit_test(HWND window, LPARAM position) {
    if (IsZoomed(window)) return HTCLIENT;
    RECT rect;
    GetWindowRect(window, &rect);
    const int x = GET_X_LPARAM(position);
    const int y = GET_Y_LPARAM(position);
    const int margin = scaled(window, kResizeMargin);
    const bool left = x < rect.left + margin;
    const bool right = x >= rect.right - margin;
    const bool top = y < rect.top + margin;
    const bool bottom = y >= rect.bottom - margin;
    if (top && left) return HTTOPLEFT;
    if (top && right) return HTTOPRIGHT;
    if (bottom && left) return HTBOTTOMLEFT;
    if (bottom && right) return HTBOTTOMRIGHT;
    if (left) return HTLEFT;
    if (right) return HTRIGHT;
    if (top) return HTTOP;
    if (bottom) return HTBOTTOM;
    return HTCLIENT;
}

// The window has no frame, so its outer size is its inner size.
void keep_minimum_size(HWND window, const WindowDescription& description, MINMAXINFO* limits) {
    if (description.min_width <= 0 || description.min_height <= 0) return;
    limits->ptMinTrackSize.x = scaled(window, description.min_width);
    limits->ptMinTrackSize.y = scaled(window, description.min_height);
}

// A minimised window hides the view, so the page stops drawing and its animations
// rest until the player brings the window back.
void fit_webview(ShellState& state, WPARAM kind) {
    const bool minimized = kind == SIZE_MINIMIZED;
    const bool changed = minimized != state.minimized;
    state.minimized = minimized;
    if (!state.controller) return;
    if (changed) state.controller->put_IsVisible(minimized ? FALSE : TRUE);
    if (!minimized) state.controller->put_Bounds(webview_bounds(state.window));
}

// Keys go to the page as soon as the player comes back to the window (Alt+Tab, the
// taskbar), without a click into it first.
void focus_page(ShellState& state, WPARAM activation) {
    if (LOWORD(activation) == WA_INACTIVE || HIWORD(activation) != 0 || !state.controller) return;
    state.controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void run_task(ShellState& state, LPARAM data) {
    std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(data));
    run_guarded(state.failures, "Main loop task", *task);
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* state = reinterpret_cast<ShellState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (state == nullptr) return DefWindowProcW(window, message, wparam, lparam);
    switch (message) {
        case WM_NCCALCSIZE:
            if (wparam == TRUE) return client_area(window, reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam));
            break;
        case WM_NCHITTEST:
            return hit_test(window, lparam);
        case WM_SIZE:
            fit_webview(*state, wparam);
            return 0;
        // The system's own handling gives the focus to the window itself; the page
        // takes it from there.
        case WM_ACTIVATE: {
            const LRESULT result = DefWindowProcW(window, message, wparam, lparam);
            focus_page(*state, wparam);
            return result;
        }
        case WM_MOVE:
            if (state->controller) state->controller->NotifyParentWindowPositionChanged();
            return 0;
        case WM_GETMINMAXINFO:
            keep_minimum_size(window, state->app.window, reinterpret_cast<MINMAXINFO*>(lparam));
            return 0;
        case WM_DPICHANGED: {
            const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
            SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case kRunTask:
            run_task(*state, lparam);
            return 0;
        // Closing the only window ends the process straight away: workers that are
        // mid-download are not waited for, and nothing needs saving.
        case WM_DESTROY:
            platform::exit_process(0);
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

void register_window_class() {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = instance;
    // The program's icon is the first icon resource, at the two sizes the system shows.
    // Not shared: a shared icon is the first size ever loaded, whatever size is asked.
    window_class.hIcon =
        static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                      GetSystemMetrics(SM_CYICON), 0));
    window_class.hIconSm =
        static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                      GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    window_class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    window_class.hbrBackground = CreateSolidBrush(kBackground);
    window_class.lpszClassName = kWindowClass;
    RegisterClassExW(&window_class);
}

// Centred on the primary screen's work area, the inner size scaled to the window's DPI.
void place_window(HWND window, const WindowDescription& description) {
    const int width = scaled(window, description.width);
    const int height = scaled(window, description.height);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& area = monitor.rcWork;
    const int x = area.left + (area.right - area.left - width) / 2;
    const int y = area.top + (area.bottom - area.top - height) / 2;
    SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

}  // namespace

HWND create_launcher_window(ShellState& state) {
    register_window_class();
    // A thick frame and the caption buttons' styles without a caption: the system
    // still resizes, maximises and minimises the window, and draws none of it.
    const DWORD style =
        WS_POPUP | WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_CLIPCHILDREN;
    const std::wstring title = platform::widen(state.app.window.title);
    HWND window = CreateWindowExW(WS_EX_APPWINDOW, kWindowClass, title.c_str(), style, CW_USEDEFAULT,
                                  CW_USEDEFAULT, state.app.window.width, state.app.window.height, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), &state);
    if (window == nullptr) return nullptr;
    state.window = window;
    place_window(window, state.app.window);
    return window;
}

void show_launcher_window(const ShellState& state) {
    ShowWindow(state.window, SW_SHOW);
    SetForegroundWindow(state.window);
}

RECT webview_bounds(HWND window) {
    RECT bounds;
    GetClientRect(window, &bounds);
    if (IsZoomed(window)) return bounds;
    const int margin = scaled(window, kResizeMargin);
    InflateRect(&bounds, -margin, -margin);
    return bounds;
}

void post_to_window(ShellState& state, std::function<void()> task) {
    auto* posted = new std::function<void()>(std::move(task));
    if (!PostMessageW(state.window, kRunTask, 0, reinterpret_cast<LPARAM>(posted))) delete posted;
}

}  // namespace morvane::shell
