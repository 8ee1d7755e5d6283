#include "core/guarded_call.h"

#include <cstdio>
#include <exception>

#include "core/launcher_log.h"

namespace morvane {
namespace {

// One entry per line: a line feed in the cause must not start a made-up entry.
std::string one_line(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    return text;
}

}  // namespace

FailureLog launcher_log_failures(Folders folders) {
    return [folders = std::move(folders)](const std::string& line) {
        if (!append_launcher_log(folders, line).ok()) std::fprintf(stderr, "%s\n", line.c_str());
    };
}

// Noting the failure may itself fail for want of memory; standard error still shows it.
void note_current_exception(const FailureLog& log, const std::string& what) noexcept {
    const char* cause = "unknown exception";
    try {
        throw;
    } catch (const std::exception& error) {
        cause = error.what();
    } catch (...) {
    }
    try {
        log(what + " failed: " + one_line(cause));
        return;
    } catch (...) {
    }
    std::fprintf(stderr, "%s failed: %s\n", what.c_str(), cause);
}

void run_guarded(const FailureLog& log, const std::string& what, const std::function<void()>& work) noexcept {
    try {
        work();
    } catch (...) {
        note_current_exception(log, what);
    }
}

}  // namespace morvane
