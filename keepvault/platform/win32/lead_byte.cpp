// Double-byte characters of the system code page.

#include <windows.h>

#include "platform/platform.h"

namespace keepvault::platform {

bool is_lead_byte(unsigned char b) { return IsDBCSLeadByte(b) != FALSE; }

}  // namespace keepvault::platform
