// Plays the test's scenario against the window, one step per tick of the window's own
// message loop, as a page would act on it.
//
// Steps, one per line, fields split by tabs:
//   request URI            the page asks for a file
//   message SOURCE TEXT    the page at SOURCE posts TEXT
//   after-answer SOURCE ID TEXT
//                          once the launcher has answered the page's call ID, the page
//                          at SOURCE posts TEXT with {answer} standing for the value
//                          answered (null when the answer is an error), as a page hands
//                          one command's answer on to the next
//   navigate URI [KIND]    the page tries to go to URI: a new document, or "reload"
//                          or "back-forward" (through the view's own menu or keys)
//   frame-navigate URI     a frame of the page tries to go to URI
//   new-window URI         the page tries to open URI in a new window
//   process-failed KIND    a process of the runtime fails (COREWEBVIEW2_PROCESS_FAILED_KIND)
//   context-menu ITEMS     the player right-clicks: the runtime's menu has the items named
//                          (split by commas, "-" a separator)
//   download URI           the view starts a download (a link's "Save link as")
//   permission URI KIND    the page at URI asks for a permission (COREWEBVIEW2_PERMISSION_KIND)
//   new-browser-version    the runtime was updated while the launcher runs
//   minimize               asks the system to minimise the window
//   activate               the window becomes the active one (as after Alt+Tab)
//   wait-posts N           until the launcher has posted N messages in all
//   window                 records the window: class, styles, place, DPI, icon, state
//   hit X Y                records what the window answers for a press at X, Y from
//                          its top left corner (negative: from the right or bottom)
//   maximize / restore     asks the system to maximise or restore the window
//   pause MS               lets the window run on its own for MS milliseconds
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "stand_in.h"

namespace stand_in {
namespace {

using Clock = std::chrono::steady_clock;

struct Scenario {
    HWND parent = nullptr;
    std::vector<std::vector<std::string>> steps;
    size_t next = 0;
    Clock::time_point waiting_since{};
    bool waiting = false;
};

Scenario scenario;

// A scenario that never closes the window ends the process anyway, so that a test
// waiting for the launcher is not left waiting.
constexpr auto kLongestWait = std::chrono::seconds(30);

std::vector<std::vector<std::string>> read_steps(const std::wstring& path) {
    std::vector<std::vector<std::string>> steps;
    FILE* file = _wfopen(path.c_str(), L"rb");
    if (file == nullptr) return steps;
    std::string text;
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    std::fclose(file);
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        std::vector<std::string> fields;
        std::istringstream split(line);
        std::string field;
        while (std::getline(split, field, '\t')) fields.push_back(field);
        steps.push_back(fields);
    }
    return steps;
}

std::string hex(ULONG_PTR value) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(value));
    return text;
}

std::string icon_size(HICON icon) {
    if (icon == nullptr) return "none";
    ICONINFO info{};
    if (!GetIconInfo(icon, &info)) return "unreadable";
    BITMAP bitmap{};
    GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    return std::to_string(bitmap.bmWidth) + "x" + std::to_string(bitmap.bmHeight);
}

std::string brush_colour(HWND window) {
    LOGBRUSH brush{};
    auto* handle = reinterpret_cast<HBRUSH>(GetClassLongPtrW(window, GCLP_HBRBACKGROUND));
    if (handle == nullptr || GetObjectW(handle, sizeof brush, &brush) == 0) return "none";
    return std::to_string(GetRValue(brush.lbColor)) + "," + std::to_string(GetGValue(brush.lbColor)) + "," +
           std::to_string(GetBValue(brush.lbColor));
}

void record_window(HWND window) {
    wchar_t name[256] = L"";
    GetClassNameW(window, name, 256);
    wchar_t title[256] = L"";
    GetWindowTextW(window, title, 256);
    RECT rect{}, client{};
    GetWindowRect(window, &rect);
    GetClientRect(window, &client);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor);
    record({"window", "class=" + narrow(name), "title=" + narrow(title),
            "style=" + hex(static_cast<ULONG_PTR>(GetWindowLongPtrW(window, GWL_STYLE))),
            "exstyle=" + hex(static_cast<ULONG_PTR>(GetWindowLongPtrW(window, GWL_EXSTYLE))),
            "rect=" + rectangle(rect), "client=" + rectangle(client), "work=" + rectangle(monitor.rcWork),
            "dpi=" + std::to_string(GetDpiForWindow(window)),
            "icon=" + icon_size(reinterpret_cast<HICON>(GetClassLongPtrW(window, GCLP_HICON))),
            "small-icon=" + icon_size(reinterpret_cast<HICON>(GetClassLongPtrW(window, GCLP_HICONSM))),
            "visible=" + std::to_string(IsWindowVisible(window) ? 1 : 0),
            "minimized=" + std::to_string(IsIconic(window) ? 1 : 0), "background=" + brush_colour(window)});
}

void record_hit(HWND window, int x, int y) {
    RECT rect{};
    GetWindowRect(window, &rect);
    const int screen_x = x < 0 ? rect.right + x : rect.left + x;
    const int screen_y = y < 0 ? rect.bottom + y : rect.top + y;
    const LRESULT area = SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(screen_x, screen_y));
    record({"hit", std::to_string(x), std::to_string(y), std::to_string(area)});
}

// The value of the launcher's answer to a call, as the page got it, once it has come.
// Kept in the launcher's order, since the page hands it on unchanged.
std::optional<std::string> answered_value(const std::string& id) {
    for (const std::string& text : posted_texts()) {
        auto message = nlohmann::ordered_json::parse(text, nullptr, false);
        if (!message.is_object() || !message.contains("id") || message["id"].dump() != id) continue;
        return message.contains("ok") ? message["ok"].dump() : "null";
    }
    return std::nullopt;
}

std::vector<std::string> split_commas(const std::string& text) {
    std::vector<std::string> parts;
    std::istringstream split(text);
    for (std::string part; std::getline(split, part, ',');) parts.push_back(part);
    return parts;
}

// What the system tells a window the player comes back to. Sent directly: a virtual
// screen without a window manager moves the activation only where a program asks.
void activate(HWND window) {
    record({"activate"});
    SendMessageW(window, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), 0);
}

bool post_after_answer(const std::vector<std::string>& step) {
    if (step.size() < 4) {
        record({"unusable step", step[0]});
        return true;
    }
    auto value = answered_value(step[2]);
    if (!value) return false;
    std::string text = step[3];
    const std::string placeholder = "{answer}";
    if (auto at = text.find(placeholder); at != std::string::npos)
        text.replace(at, placeholder.size(), *value);
    raise_web_message(widen(step[1]), widen(text));
    return true;
}

// True when the step is done; false to be tried again on the next tick.
bool play(const std::vector<std::string>& step) {
    const std::string& verb = step[0];
    const std::string first = step.size() > 1 ? step[1] : "";
    const std::string second = step.size() > 2 ? step[2] : "";
    if (verb == "request")
        raise_resource_request(widen(first));
    else if (verb == "message")
        raise_web_message(widen(first), widen(second));
    else if (verb == "after-answer")
        return post_after_answer(step);
    else if (verb == "navigate")
        raise_navigation(widen(first), second == "reload" ? COREWEBVIEW2_NAVIGATION_KIND_RELOAD
                                       : second == "back-forward"
                                           ? COREWEBVIEW2_NAVIGATION_KIND_BACK_OR_FORWARD
                                           : COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT);
    else if (verb == "frame-navigate")
        raise_frame_navigation(widen(first));
    else if (verb == "process-failed")
        raise_process_failed(static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(std::stoi(first)));
    else if (verb == "context-menu")
        raise_context_menu(split_commas(first));
    else if (verb == "download")
        raise_download(widen(first));
    else if (verb == "permission")
        raise_permission(widen(first), static_cast<COREWEBVIEW2_PERMISSION_KIND>(std::stoi(second)));
    else if (verb == "new-browser-version")
        raise_new_browser_version();
    else if (verb == "minimize")
        ShowWindow(scenario.parent, SW_MINIMIZE);
    else if (verb == "activate")
        activate(scenario.parent);
    else if (verb == "new-window")
        raise_new_window(widen(first));
    else if (verb == "window")
        record_window(scenario.parent);
    else if (verb == "hit")
        record_hit(scenario.parent, std::stoi(first), std::stoi(second));
    else if (verb == "maximize")
        ShowWindow(scenario.parent, SW_MAXIMIZE);
    else if (verb == "restore")
        ShowWindow(scenario.parent, SW_RESTORE);
    else if (verb == "wait-posts")
        return posted_messages() >= std::stoi(first);
    else if (verb == "pause")
        return Clock::now() - scenario.waiting_since >= std::chrono::milliseconds(std::stoi(first));
    else
        record({"unknown step", verb});
    return true;
}

void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD) {
    if (!scenario.waiting) {
        scenario.waiting = true;
        scenario.waiting_since = Clock::now();
    }
    if (scenario.next < scenario.steps.size()) {
        const auto& step = scenario.steps[scenario.next];
        if (play(step)) {
            ++scenario.next;
            scenario.waiting = false;
        } else if (Clock::now() - scenario.waiting_since > kLongestWait) {
            record({"timed out", step[0], step.size() > 1 ? step[1] : ""});
            ++scenario.next;
            scenario.waiting = false;
        }
        return;
    }
    if (Clock::now() - scenario.waiting_since > kLongestWait) {
        record({"scenario ended", "the window stayed open"});
        ExitProcess(3);
    }
}

// What the launcher posts to its window for the system to act on: the stand-in records
// it. A caption press is not passed on, since no pointer is down to end the move the
// system would start.
LRESULT CALLBACK watch_posted(int code, WPARAM removed, LPARAM data) {
    auto* message = reinterpret_cast<MSG*>(data);
    if (code == HC_ACTION && removed == PM_REMOVE && message->hwnd == scenario.parent) {
        if (message->message == WM_NCLBUTTONDOWN) {
            record({"posted", "WM_NCLBUTTONDOWN",
                    message->wParam == HTCAPTION ? "HTCAPTION" : hex(message->wParam)});
            message->message = WM_NULL;
        } else if (message->message == WM_CLOSE) {
            record({"posted", "WM_CLOSE"});
        }
    }
    return CallNextHookEx(nullptr, code, removed, data);
}

}  // namespace

void start_scenario(HWND parent) {
    scenario.parent = parent;
    scenario.steps = read_steps(setting(L"MORVANE_STAND_IN_SCENARIO"));
    SetWindowsHookExW(WH_GETMESSAGE, watch_posted, nullptr, GetCurrentThreadId());
    SetTimer(nullptr, 0, 20, tick);
}

}  // namespace stand_in
