#include "support/stream_text.h"

#include "platform/process.h"

namespace morvane::testing {

std::string read_all(const platform::UniqueFd& stream) {
    std::string text;
    char buffer[65536];
    for (;;) {
        auto count = platform::read_stream(stream, buffer, sizeof buffer);
        if (!count.ok() || *count == 0) return text;
        text.append(buffer, *count);
    }
}

}  // namespace morvane::testing
