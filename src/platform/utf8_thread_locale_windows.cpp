#include "platform/utf8_thread_locale.h"

namespace morvane::platform {

// The libraries the Windows build uses hand out text as UTF-8 or as UTF-16, never in
// the locale's encoding, so nothing needs switching.
Utf8ThreadLocale::Utf8ThreadLocale() = default;
Utf8ThreadLocale::~Utf8ThreadLocale() = default;

}  // namespace morvane::platform
