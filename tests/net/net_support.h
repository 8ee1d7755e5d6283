/*
 * Builds the settings and HTTP clients of the network tests: settings_for supplies an origin and
 * an optional CA file, and the client helpers accept the result.
 */
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/command.h"
#include "core/settings.h"
#include "support/recording_events.h"
#include "updates/http_client.h"

namespace morvane::testing {

inline Settings settings_for(const std::string& origin, const std::string& ca_file = {}) {
    Settings settings;
    settings.website_origin = origin;
    settings.tls_ca_file = ca_file;
    return settings;
}

// A client with a short time-out for the slow-server cases and a generous one otherwise.
inline HttpClient client_with_timeout(std::chrono::milliseconds timeout, const Settings& settings = {}) {
    auto client = new_http_client_for_test(timeout, settings);
    // Throwing lets a helper that returns a client fail the calling test with the reason, instead
    // of handing on an unusable result.
    if (!client.ok()) throw std::runtime_error(client.error());
    return std::move(client).value();
}

inline HttpClient test_client(const Settings& settings = {}) {
    return client_with_timeout(std::chrono::seconds(20), settings);
}

}  // namespace morvane::testing
