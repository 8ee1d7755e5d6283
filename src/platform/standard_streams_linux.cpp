/*
 * Calling this has no effect, since Linux has no text mode.
 */
#include "platform/standard_streams.h"

namespace morvane::platform {

void use_binary_standard_streams() {}

}  // namespace morvane::platform
