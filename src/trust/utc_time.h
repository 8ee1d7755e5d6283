#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace morvane {

// Times in the one form signed documents use: "YYYY-MM-DDTHH:MM:SSZ". Kept in whole
// seconds, so that any year up to 9999 compares correctly.
Result<std::chrono::sys_seconds> read_utc_time(std::string_view text);
std::string write_utc_time(std::chrono::sys_seconds time);

}  // namespace morvane
