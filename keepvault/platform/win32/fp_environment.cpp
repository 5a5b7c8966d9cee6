// The host thread's floating-point environment: its x87 control word.

#include "platform/platform.h"
#include "platform/x87_control_word.h"

namespace keepvault::platform {

FpEnvironment current_fp_environment() { return x87_fp_environment(); }

}  // namespace keepvault::platform
