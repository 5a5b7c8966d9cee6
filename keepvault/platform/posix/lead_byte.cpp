// POSIX paths are bytes: no double-byte characters to step over.

#include "platform/platform.h"

namespace keepvault::platform {

bool is_lead_byte(unsigned char) { return false; }

}  // namespace keepvault::platform
