#pragma once

namespace morvane::platform {

// While alive, the calling thread treats characters as UTF-8 whatever locale the
// process runs in, so a library that hands out text in the locale's encoding hands
// it out as UTF-8. On a system without any UTF-8 locale the thread keeps its own.
class Utf8ThreadLocale {
public:
    Utf8ThreadLocale();
    ~Utf8ThreadLocale();
    Utf8ThreadLocale(const Utf8ThreadLocale&) = delete;
    Utf8ThreadLocale& operator=(const Utf8ThreadLocale&) = delete;

private:
    // The thread's locale before, put back when this is dropped; null when nothing changed.
    void* m_previous = nullptr;
};

}  // namespace morvane::platform
