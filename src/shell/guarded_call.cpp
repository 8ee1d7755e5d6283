#include "shell/guarded_call.h"

#include <cstdio>
#include <exception>
#include <string>

#include "core/launcher_log.h"

namespace morvane::shell {
namespace {

// One entry per line: a line feed in the cause must not start a made-up entry.
std::string one_line(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    return text;
}

// Called inside a handler; noting the failure may itself fail for want of memory.
void note_current_exception(const char* what) noexcept {
    const char* cause = "unknown exception";
    try {
        throw;
    } catch (const std::exception& error) {
        cause = error.what();
    } catch (...) {
    }
    try {
        if (append_launcher_log(std::string(what) + " failed: " + one_line(cause)).ok()) return;
    } catch (...) {
    }
    std::fprintf(stderr, "%s failed: %s\n", what, cause);
}

}  // namespace

void run_guarded(const char* what, const std::function<void()>& work) noexcept {
    try {
        work();
    } catch (...) {
        note_current_exception(what);
    }
}

}  // namespace morvane::shell
