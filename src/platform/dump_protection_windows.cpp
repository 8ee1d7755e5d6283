#include "platform/dump_protection.h"

namespace morvane::platform {

// Any process of the same user may open this one for reading its memory or writing a
// dump, and the process's access list that would deny it is the user's to change
// back; Windows Error Reporting writes dumps only where an administrator asked for
// them. Nothing a process can do for itself closes either, so nothing is done.
void refuse_memory_dumps() {}

}  // namespace morvane::platform
