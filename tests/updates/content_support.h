#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/command.h"
#include "core/settings.h"
#include "support/recording_events.h"

namespace morvane::testing {

// Settings for a loopback website; the content host is another origin unless a test
// says otherwise.
inline Settings website_settings(const std::string& origin) {
    Settings settings;
    settings.website_origin = origin;
    settings.content_host = "https://cdn.morvane.example";
    return settings;
}

// An origin on 127.0.0.1 where nothing listens: port 1 is privileged and unused here.
inline std::string closed_origin() {
    return "http://127.0.0.1:1";
}

}  // namespace morvane::testing
