#include "launcher_settings.h"

namespace morvane {

Settings launcher_settings() {
    return builtin_settings();
}

}  // namespace morvane
