#pragma once

namespace morvane::platform {

// Makes the standard streams carry bytes unchanged. Windows' C runtime otherwise writes
// every line end as CR LF and reads CR LF as one; elsewhere they are unchanged already.
void use_binary_standard_streams();

}  // namespace morvane::platform
