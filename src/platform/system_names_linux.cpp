#include "platform/system_names.h"

namespace morvane::platform {

std::string_view system_name() {
    return "linux";
}

std::string executable_name(std::string_view base) {
    return std::string(base);
}

}  // namespace morvane::platform
