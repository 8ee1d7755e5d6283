#include "archive/zip_signature.h"

#include <cstddef>

namespace morvane {

bool passes_zip_signature(std::string_view bytes) {
    if (bytes.size() < 4) return false;
    auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    return at(0) == 0x50 && at(1) == 0x4B && (at(2) == 0x03 || at(2) == 0x05) &&
           (at(3) == 0x04 || at(3) == 0x06);
}

}  // namespace morvane
