/*
 * Puts an error's text and number into one line.
 */
#include <cstring>

#include "platform/system_error.h"

namespace morvane::platform {

std::string system_error_text(int error_number) {
    return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) + ")";
}

std::string system_error_text(const std::error_code& error) {
    // Both categories hold errno numbers on Linux; others keep their own message, without a
    // number.
    if (error.category() == std::generic_category() || error.category() == std::system_category())
        return system_error_text(error.value());
    return error.message();
}

}  // namespace morvane::platform
