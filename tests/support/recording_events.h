/*
 * Stores events with their payloads in the order they arrive behind one mutex; events() copies the
 * list under that lock, so a test can walk its copy while other threads go on emitting.
 */
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/command.h"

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

}  // namespace morvane::testing
