// The host thread's floating-point environment: its x87 control word.

#include <cstdint>

#include "platform/platform.h"

namespace keepvault::platform {

FpEnvironment current_fp_environment() {
  std::uint16_t control_word;
  asm volatile("fnstcw %0" : "=m"(control_word));  // a read: changes nothing
  return from_x87_control_word(control_word);
}

}  // namespace keepvault::platform
