#include "net/response_buffer.h"

#include <new>

#include "platform/memory_advice.h"

namespace morvane {
namespace {

// Above any file the launcher downloads, yet far below what a lying server could
// announce; bodies larger than this still arrive, by ordinary growth.
constexpr std::uint64_t kLargestReservation = std::uint64_t{2} << 30;

// Below this, page faults are too few to matter.
constexpr std::uint64_t kLargeBuffer = std::uint64_t{8} << 20;

}  // namespace

void reserve_for_body(std::string& buffer, std::optional<std::uint64_t> announced_size) {
    if (!announced_size || *announced_size == 0) return;
    std::uint64_t size = *announced_size < kLargestReservation ? *announced_size : kLargestReservation;
    try {
        buffer.reserve(static_cast<std::size_t>(size));
        if (size >= kLargeBuffer) platform::advise_large_buffer(buffer.data(), buffer.capacity());
    } catch (const std::exception&) {
        // Growth as the bytes arrive still works, within what memory allows.
    }
}

Status append_body(std::string& buffer, std::string_view bytes) {
    try {
        buffer.append(bytes);
        return {};
    } catch (const std::exception&) {
        return make_error("not enough memory to hold the response body (" + std::to_string(buffer.size()) +
                          " bytes received)");
    }
}

}  // namespace morvane
