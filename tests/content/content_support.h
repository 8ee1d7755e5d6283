#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/command.h"
#include "core/settings.h"

namespace morvane::testing {

// Keeps every event it is given, from any thread.
class RecordingEvents : public EventSink {
public:
    void emit(const std::string& event, const Json& payload) override {
        std::lock_guard lock(m_mutex);
        m_events.emplace_back(event, payload);
    }
    std::vector<std::pair<std::string, Json>> events() const {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<std::string, Json>> m_events;
};

// Settings for a loopback website; the content host is another origin unless a test
// says otherwise.
inline Settings website_settings(const std::string& origin) {
    Settings settings;
    settings.website_origin = origin;
    settings.content_host = "https://cdn.morvane.example";
    return settings;
}

// An origin on 127.0.0.1 where nothing listens: port 1 is privileged and unused here.
inline std::string closed_origin() { return "http://127.0.0.1:1"; }

}  // namespace morvane::testing
