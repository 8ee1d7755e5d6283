#include <locale.h>

#include "platform/utf8_thread_locale.h"

namespace morvane::platform {
namespace {

// Made once and kept for the life of the process; threads only switch to it and back.
locale_t utf8_character_locale() {
    static const locale_t kLocale = [] {
        constexpr const char* kNames[] = {"C.UTF-8", "C.utf8", "en_US.UTF-8"};
        for (const char* name : kNames)
            if (locale_t made = ::newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr))) return made;
        return static_cast<locale_t>(nullptr);
    }();
    return kLocale;
}

}  // namespace

Utf8ThreadLocale::Utf8ThreadLocale() {
    if (locale_t utf8 = utf8_character_locale()) m_previous = ::uselocale(utf8);
}

Utf8ThreadLocale::~Utf8ThreadLocale() {
    if (m_previous != nullptr) ::uselocale(static_cast<locale_t>(m_previous));
}

}  // namespace morvane::platform
