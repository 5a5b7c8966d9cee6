// KeepvaultVersion: which library the host loaded, for a host that was built
// against one header and may run with another library.

#include "keepvault/keepvault.h"

extern "C" KEEPVAULT_EXPORT const char* KeepvaultVersion() { return KEEPVAULT_VERSION; }
