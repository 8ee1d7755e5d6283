#include "platform/dump_protection.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace morvane {
namespace {

// What a process reports of itself after refusing dumps, and what a program it starts
// (a game client) is left with: "dumpable core-soft core-hard | the child's ulimit -c".
// Run in a child process of its own, as the switch cannot be turned back on.
std::string report_after_refusing() {
    int out[2];
    if (::pipe(out) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], 1);
        platform::refuse_memory_dumps();
        rlimit core{};
        ::getrlimit(RLIMIT_CORE, &core);
        std::printf("%d %llu %llu | ", ::prctl(PR_GET_DUMPABLE),
                    static_cast<unsigned long long>(core.rlim_cur),
                    static_cast<unsigned long long>(core.rlim_max));
        std::fflush(stdout);
        ::execl("/bin/sh", "sh", "-c", "ulimit -c", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buffer[256];
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, got);
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return text;
}

TEST(DumpProtection, TheProcessIsNotDumpableAndItsProgramsWriteNoCoreFile) {
    // A limit above 0 first, so the test shows the launcher lowering it, not the machine's.
    const rlimit generous{RLIM_INFINITY, RLIM_INFINITY};
    rlimit saved{};
    ::getrlimit(RLIMIT_CORE, &saved);
    if (::setrlimit(RLIMIT_CORE, &generous) != 0) {
        const rlimit soft_only{saved.rlim_max, saved.rlim_max};
        ::setrlimit(RLIMIT_CORE, &soft_only);
    }
    EXPECT_EQ(report_after_refusing(), "0 0 0 | 0\n");
    ::setrlimit(RLIMIT_CORE, &saved);
}

}  // namespace
}  // namespace morvane
