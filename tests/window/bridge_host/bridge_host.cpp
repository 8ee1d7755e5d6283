// A stand-in launcher for the window tests: the real window shell with a test page
// and a small command table. Each page reports what it saw through the `report`
// command (printed on standard output) and closes the window.
//
//   bridge_test_host                 the page exercises the bridge and closes the
//                                    window while one task still runs
//   bridge_test_host confined URL    the page tries every way of leaving for URL
//   bridge_test_host foreign URL     a bare view with the shell's bridge shows URL,
//                                    which is not the launcher's page
//   bridge_test_host menu URL        the page tries to reload and to download; the
//                                    host asks the view to download URL as the
//                                    menu's "Download Linked File" would, then prints
//                                    each right-click menu the shell lets through
//   bridge_test_host launcher W H DIR  the launcher's own page at W × H, answering
//                                    the probes the test writes into DIR
//                                    (launcher_page_host.cpp)
//   bridge_test_host crash           the page starts a call and a download, reports
//                                    {"load":1} and waits for the test to end its web
//                                    process; the page loaded again joins the download
//                                    and reports what reached it
#include <brotli/encode.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "core/command.h"
#include "core/folders.h"
#include "launcher_page_host.h"
#include "shell/content_policy.h"
#include "shell/glib_ptr_webkitgtk.h"
#include "shell/main_loop_webkitgtk.h"
#include "shell/page_bridge_webkitgtk.h"
#include "shell/shell_state_webkitgtk.h"
#include "shell/window_shell.h"

namespace {

using namespace morvane;
using morvane::testing::find_view;

const char* const kPage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>bridge</title></head>
<body style="background:#246">
<div id="bar" data-shell-drag-region style="height:40px;background:#468">bar</div>
<script>
const shell = window.launcherShell;
async function rejection(promise) {
  try { await promise; return "resolved"; } catch (error) { return error; }
}
async function run() {
  const results = {};
  const tricky = "quote\" back\\ line\n <\/script> \u2028 \u00e9 \ud83d\ude00";
  results.echo = await shell.invoke("echo", { value: { text: tricky, list: [1, 2.5, null, true] } });
  results.fail = await rejection(shell.invoke("fail", { text: tricky }));
  results.unknown = await rejection(shell.invoke("no_such_command"));
  results.missing = await rejection(shell.invoke("echo", {}));
  results.parallel = await Promise.all(
    Array.from({ length: 20 }, (_, i) => shell.invoke(i % 2 ? "echo_async" : "echo", { value: i })));
  const seen = [];
  const unlisten = await shell.listen("test-event", (event) => seen.push(event));
  results.emitted = await shell.invoke("emit_async", { payload: { n: 1 } });
  unlisten();
  await shell.invoke("emit_async", { payload: { n: 2 } });
  results.events = seen;
  results.minimize = await shell.currentWindow.minimize();
  results.survived = await shell.invoke("throw_on_main_loop_async");
  results.afterwards = await shell.invoke("echo", { value: "still answering" });
  shell.invoke("block_async");
  await shell.invoke("report", { results });
  await shell.currentWindow.close();
}
run().catch((error) => shell.invoke("report", { results: { crashed: String(error) } }));
</script></body></html>
)HTML";

// Leaves the launcher's own page in every way a page or the player can, each time
// checking that it is still here.
const char* const kConfinedPage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>confined</title></head>
<body style="background:#642">
<script>
const shell = window.launcherShell;
const foreign = FOREIGN_URL;
const start = location.href;
const results = {};
function pause(ms) { return new Promise((resolve) => setTimeout(resolve, ms)); }
function link(address, target) {
  const a = document.createElement("a");
  a.href = address;
  if (target) a.target = target;
  document.body.append(a);
  return a;
}
async function attempt(name, leave) {
  try { leave(); } catch (error) { results[name + "Threw"] = String(error); }
  await pause(700);
  results[name] = location.href === start ? "stayed" : location.href;
}
async function run() {
  await attempt("script", () => { location.href = foreign + "?script"; });
  await attempt("replace", () => { location.replace(foreign + "?replace"); });
  await attempt("link", () => link(foreign + "?link").click());
  await attempt("newWindowLink", () => link(foreign + "?blank", "_blank").click());
  await attempt("form", () => {
    const form = document.createElement("form");
    form.action = foreign + "?form";
    form.method = "post";
    document.body.append(form);
    form.submit();
  });
  await attempt("file", () => { location.href = "file:///etc/hostname"; });
  await attempt("data", () => { location.href = "data:text/html,<p>elsewhere</p>"; });
  await attempt("otherHost", () => { location.href = "morvane://elsewhere/index.html"; });
  results.opened = [foreign + "?open", start].map((address) => window.open(address) !== null);
  await pause(700);
  location.hash = "#own";
  await pause(300);
  results.ownFragment = location.href === start.split("#")[0] + "#own";
  results.bridge = typeof window.launcherShell;
  await shell.invoke("report", { results });
  await shell.currentWindow.close();
}
run().catch((error) => shell.invoke("report", { results: { crashed: String(error) } }));
</script></body></html>
)HTML";

// Fixed places the window test right-clicks: a link, a button, a text field, and
// the page's plain ground (beyond them).
const char* const kMenuPage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>menu</title></head>
<body style="margin:0;background:#264">
<a id="link" href="FOREIGN_URL" style="position:absolute;left:20px;top:20px;width:200px;height:40px">link</a>
<button style="position:absolute;left:20px;top:100px;width:200px;height:40px">button</button>
<input value="some text" style="position:absolute;left:20px;top:180px;width:200px;height:30px">
<script>
const shell = window.launcherShell;
function pause(ms) { return new Promise((resolve) => setTimeout(resolve, ms)); }
async function run() {
  if (sessionStorage.getItem("loaded")) {
    await shell.invoke("report", { results: { reloaded: true } });
    return;
  }
  sessionStorage.setItem("loaded", "yes");
  location.reload();
  await pause(700);
  const save = document.createElement("a");
  save.href = "/index.html";
  save.download = "morvane-download-probe.html";
  document.body.append(save);
  save.click();
  await pause(700);
  await shell.invoke("report", { results: { reloaded: false, ready: true } });
}
run().catch((error) => shell.invoke("report", { results: { crashed: String(error) } }));
</script></body></html>
)HTML";

// The page's first load leaves a call and a download running; the test then ends its
// web process. The page loaded afresh asks for the same download, then lets both end:
// the earlier call's answer (id 2, like the new download's) comes first.
const char* const kCrashPage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>crash</title></head>
<body style="background:#426">
<script>
const shell = window.launcherShell;
function pause(ms) { return new Promise((resolve) => setTimeout(resolve, ms)); }
async function run() {
  const load = await shell.invoke("count_load");
  if (load === 1) {
    shell.invoke("stall_async");
    shell.invoke("download_async");
    await shell.invoke("report", { results: { load } });
    return;
  }
  const events = [];
  await shell.listen("test-event", (event) => events.push(event.payload));
  const download = shell.invoke("download_async");
  await shell.invoke("release");
  const answer = await download;
  await pause(500);
  await shell.invoke("report", { results: { load, download: answer, events } });
  await shell.currentWindow.close();
}
run().catch((error) => shell.invoke("report", { results: { crashed: String(error) } }));
</script></body></html>
)HTML";

CommandAnswer echo(const CommandCall& call, const CommandContext&) {
    return call.argument<Json>("value");
}

CommandAnswer fail(const CommandCall& call, const CommandContext&) {
    return make_error(MORVANE_TRY(call.argument<std::string>("text")));
}

CommandAnswer emit(const CommandCall& call, const CommandContext& context) {
    context.events->emit("test-event", MORVANE_TRY(call.argument<Json>("payload")));
    return Json("emitted");
}

// Stands for a download still running when the window closes: the process must
// end without waiting for it.
CommandAnswer block(const CommandCall&, const CommandContext&) {
    std::this_thread::sleep_for(std::chrono::hours(1));
    return Json(nullptr);
}

// Whatever a task on the main loop throws must not end the launcher. Posted from a
// worker, so the tasks run from the loop itself rather than inside this call.
CommandAnswer throw_on_main_loop(const CommandCall&, const CommandContext& context) {
    const FailureLog failures = launcher_log_failures(context.folders);
    shell::post_to_main_loop(failures,
                             [] { throw std::runtime_error("thrown on the main loop\nforged line"); });
    shell::post_to_main_loop(failures, [] { throw 42; });
    return Json("survived");
}

std::atomic<int> g_recorded{0};

std::atomic<int> g_loads{0};
std::atomic<bool> g_stall_released{false};
std::atomic<bool> g_download_released{false};
std::atomic<int> g_download_runs{0};

CommandAnswer count_load(const CommandCall&, const CommandContext&) {
    return Json(++g_loads);
}

void wait_for(const std::atomic<bool>& released) {
    for (int waited = 0; !released && waited < 600; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

CommandAnswer stall(const CommandCall&, const CommandContext&) {
    wait_for(g_stall_released);
    return Json("stale");
}

CommandAnswer download(const CommandCall&, const CommandContext& context) {
    const int run = ++g_download_runs;
    wait_for(g_download_released);
    Json payload = Json::object();
    payload["run"] = run;
    context.events->emit("test-event", payload);
    return Json("downloaded by run " + std::to_string(run));
}

// The stalled call answers at once, the download a moment later.
CommandAnswer release(const CommandCall&, const CommandContext&) {
    g_stall_released = true;
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        g_download_released = true;
    }).detach();
    return Json(nullptr);
}

CommandAnswer record(const CommandCall&, const CommandContext&) {
    ++g_recorded;
    return Json(nullptr);
}

CommandAnswer report(const CommandCall& call, const CommandContext&) {
    std::printf("%s\n", dump_compact(MORVANE_TRY(call.argument<Json>("results"))).c_str());
    std::fflush(stdout);
    return Json(nullptr);
}

constexpr CommandRow kCommands[] = {
    {"echo", CommandKind::Sync, echo},
    {"echo_async", CommandKind::Async, echo},
    {"fail", CommandKind::Sync, fail},
    {"emit_async", CommandKind::Async, emit},
    {"block_async", CommandKind::Async, block},
    {"report", CommandKind::Sync, report},
    {"throw_on_main_loop_async", CommandKind::Async, throw_on_main_loop},
    {"record", CommandKind::Sync, record},
    {"count_load", CommandKind::Sync, count_load},
    {"stall_async", CommandKind::Async, stall},
    {"download_async", CommandKind::Async, download, CommandOverlap::JoinRunning},
    {"release", CommandKind::Sync, release},
};

std::string compress(const std::string& text) {
    std::string out(BrotliEncoderMaxCompressedSize(text.size()), '\0');
    size_t size = out.size();
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                          reinterpret_cast<const uint8_t*>(text.data()), &size,
                          reinterpret_cast<uint8_t*>(out.data()));
    out.resize(size);
    return out;
}

// The shell's bridge on a view that shows another page, which the real window never
// does: the page must get no bridge, and a message it posts straight to the channel
// must reach no command. Prints what the page saw and how many commands ran.
struct ForeignView {
    shell::ShellState state;
    std::string seen;
};

void report_foreign(ForeignView& foreign) {
    std::printf("{\"page\":%s,\"recorded\":%d}\n", foreign.seen.c_str(), g_recorded.load());
    std::fflush(stdout);
    std::_Exit(0);
}

void on_foreign_probed(GObject* view, GAsyncResult* result, gpointer data) {
    auto& foreign = *static_cast<ForeignView*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (value == nullptr) {
        foreign.seen = "\"probe failed\"";
        g_error_free(error);
    } else {
        shell::GCharPtr text(jsc_value_to_string(value));
        foreign.seen = text.get();
        g_object_unref(value);
    }
    // Time for the posted message to reach a command, were it let through.
    g_timeout_add(
        1000,
        [](gpointer data) -> gboolean {
            report_foreign(*static_cast<ForeignView*>(data));
            return G_SOURCE_REMOVE;
        },
        data);
}

void on_foreign_loaded(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    const char* probe = R"JS(
      window.webkit.messageHandlers.launcherShell.postMessage(
          JSON.stringify({ kind: "invoke", id: 1, name: "record", args: {} }));
      JSON.stringify({ bridge: typeof window.launcherShell, address: location.href });
    )JS";
    webkit_web_view_evaluate_javascript(view, probe, -1, nullptr, nullptr, nullptr, on_foreign_probed, data);
}

[[noreturn]] void show_foreign_page(const std::string& address) {
    if (!gtk_init_check(nullptr, nullptr)) std::_Exit(1);
    static ForeignView foreign;
    const Folders folders = known_launcher_folders();
    foreign.state.table = kCommands;
    foreign.state.context = CommandContext{builtin_settings(), folders, nullptr, nullptr};
    foreign.state.failures = launcher_log_failures(folders);
    foreign.state.window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    shell::GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    shell::install_bridge(foreign.state, content.get());
    foreign.state.view =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content.get(), nullptr));
    g_signal_connect(foreign.state.view, "load-changed", G_CALLBACK(on_foreign_loaded), &foreign);
    gtk_container_add(GTK_CONTAINER(foreign.state.window), GTK_WIDGET(foreign.state.view));
    gtk_widget_show_all(GTK_WIDGET(foreign.state.window));
    webkit_web_view_load_uri(foreign.state.view, address.c_str());
    gtk_main();
    std::_Exit(1);
}

const char* action_name(WebKitContextMenuAction action) {
    switch (action) {
        case WEBKIT_CONTEXT_MENU_ACTION_COPY:
            return "copy";
        case WEBKIT_CONTEXT_MENU_ACTION_CUT:
            return "cut";
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
            return "paste";
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
            return "paste-as-plain-text";
        case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
            return "delete";
        case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
            return "select-all";
        case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
            return "copy-link";
        case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
            return "input-methods";
        case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
            return "unicode";
        case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
            return "insert-emoji";
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK:
            return "open-link";
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
            return "open-link-in-new-window";
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
            return "download-link";
        case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
            return "back";
        case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
            return "forward";
        case WEBKIT_CONTEXT_MENU_ACTION_STOP:
            return "stop";
        case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
            return "reload";
        case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
            return "inspect";
        default:
            return "other";
    }
}

// Runs after the shell's own handler, so it sees the menu the player would; it prints
// it and keeps it from showing, so the next right click meets no open menu.
gboolean print_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
    Json items = Json::array();
    for (GList* item = webkit_context_menu_get_items(menu); item != nullptr; item = item->next) {
        auto* entry = WEBKIT_CONTEXT_MENU_ITEM(item->data);
        items.push_back(webkit_context_menu_item_is_separator(entry)
                            ? "separator"
                            : action_name(webkit_context_menu_item_get_stock_action(entry)));
    }
    Json line = Json::object();
    line["menu"] = items;
    std::printf("%s\n", dump_compact(line).c_str());
    std::fflush(stdout);
    return TRUE;
}

// What became of the download a few seconds on: whether the view ever took its
// response in, and how many of its bytes it received. One that was let go on has
// both long before then, from a loopback website.
gboolean print_download(gpointer data) {
    auto* download = static_cast<WebKitDownload*>(data);
    Json state = Json::object();
    state["response"] = webkit_download_get_response(download) != nullptr;
    state["received"] = webkit_download_get_received_data_length(download);
    Json line = Json::object();
    line["download"] = state;
    std::printf("%s\n", dump_compact(line).c_str());
    std::fflush(stdout);
    g_object_unref(download);
    return G_SOURCE_REMOVE;
}

// Waits for the shell's view, then listens to its menus and downloads the address as
// the menu item would, had the shell left it there.
void watch_menus(const std::string& address) {
    static const std::string download = address;
    g_timeout_add(
        50,
        [](gpointer) -> gboolean {
            WebKitWebView* view = find_view();
            if (view == nullptr) return G_SOURCE_CONTINUE;
            g_signal_connect(view, "context-menu", G_CALLBACK(print_menu), nullptr);
            WebKitDownload* started = webkit_web_view_download_uri(view, download.c_str());
            g_timeout_add(3000, print_download, started);
            return G_SOURCE_REMOVE;
        },
        nullptr);
}

std::string with_address(const char* text, const std::string& foreign) {
    std::string page = text;
    const std::string_view marker = "FOREIGN_URL";
    page.replace(page.find(marker), marker.size(), foreign);
    return page;
}

std::string confined_page(const std::string& foreign) {
    std::string page = kConfinedPage;
    const std::string_view marker = "FOREIGN_URL";
    page.replace(page.find(marker), marker.size(), dump_compact(Json(foreign)));
    return page;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "bridge";
    if (mode == "foreign" && argc > 2) show_foreign_page(argv[2]);
    if (mode == "launcher" && argc > 4)
        morvane::testing::show_launcher_page(std::stoi(argv[2]), std::stoi(argv[3]), argv[4]);
    const bool menu = mode == "menu" && argc > 2;
    static const std::string page = mode == "confined" && argc > 2 ? confined_page(argv[2])
                                    : menu                         ? with_address(kMenuPage, argv[2])
                                    : mode == "crash"              ? kCrashPage
                                                                   : kPage;
    if (menu) watch_menus(argv[2]);
    static const std::string compressed = compress(page);
    static const shell::EmbeddedAsset files[] = {{"index.html", compressed, page.size()}};
    shell::AppDescription app;
    app.product_name = "Bridge Test";
    app.identifier = "com.morvane.bridge-test";
    app.window = {.label = "main", .title = "Bridge Test", .width = 640, .height = 360};
    app.page_files = files;
    app.window_icon = shell::window_icon_files().front();
    app.content_security_policy = shell::content_security_policy(builtin_settings());
    shell::WindowShell window(std::move(app));
    window.register_commands(kCommands, {builtin_settings(), known_launcher_folders(), nullptr, nullptr});
    window.run();
}
