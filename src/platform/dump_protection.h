#pragma once

namespace morvane::platform {

// Keeps the process's memory, which holds the players' decrypted passwords, out of
// core files and away from other programs of the same user: on Linux the process is
// made non-dumpable (no core file, no ptrace attach or /proc/PID/mem read without
// CAP_SYS_PTRACE) and its core file limit, which the started clients inherit, is 0.
// Windows has no such switch for a process of the user's own: there it does nothing.
void refuse_memory_dumps();

}  // namespace morvane::platform
