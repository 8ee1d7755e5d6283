// A stand-in launcher for the bridge test: the real window shell with a test page
// and a small command table. The page exercises the bridge, reports what it saw
// through the `report` command (printed on standard output) and closes the window
// while one task still runs.
#include <brotli/encode.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "core/command.h"
#include "shell/content_policy.h"
#include "shell/window_shell.h"

namespace {

using namespace morvane;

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
  shell.invoke("block_async");
  await shell.invoke("report", { results });
  await shell.currentWindow.close();
}
run().catch((error) => shell.invoke("report", { results: { crashed: String(error) } }));
</script></body></html>
)HTML";

CommandAnswer echo(const CommandCall& call, const CommandContext&) { return call.argument<Json>("value"); }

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

}  // namespace

int main() {
    static const std::string page = kPage;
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
    window.register_commands({kCommands, builtin_settings(), nullptr});
    window.run();
}
