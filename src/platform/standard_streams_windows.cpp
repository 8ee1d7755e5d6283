/*
 * Switches the descriptors under the three streams to binary; bytes handled before the call stay
 * translated.
 */
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <initializer_list>

#include "platform/standard_streams.h"

namespace morvane::platform {

void use_binary_standard_streams() {
    for (std::FILE* stream : {stdin, stdout, stderr}) ::_setmode(::_fileno(stream), _O_BINARY);
}

}  // namespace morvane::platform
