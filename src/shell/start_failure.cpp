#include "shell/start_failure.h"

#include <cstdio>

#include "platform/process.h"

namespace morvane::shell {

void fail_to_start(const std::string& product_name, const std::string& cause) {
    std::fprintf(stderr, "%s failed while running: %s\n", product_name.c_str(), cause.c_str());
    std::fflush(nullptr);
    platform::exit_process(1);
}

}  // namespace morvane::shell
