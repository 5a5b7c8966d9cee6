#pragma once
// The environment an x87 thread has set: its control word, read with fnstcw,
// which changes nothing (no wait, no exception, no register).

#include <cstdint>

#include "ext80/fp_environment.h"

namespace keepvault::platform {

inline FpEnvironment x87_fp_environment() {
  std::uint16_t control_word;
  asm volatile("fnstcw %0" : "=m"(control_word));
  return from_x87_control_word(control_word);
}

}  // namespace keepvault::platform
