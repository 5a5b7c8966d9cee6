#pragma once
// An x86 thread's x87 control word, read with fnstcw, which changes nothing
// (no wait, no exception, no register).

#include <cstdint>

namespace keepvault::platform {

inline std::uint16_t read_x87_control_word() {
  std::uint16_t control_word;
  asm volatile("fnstcw %0" : "=m"(control_word));
  return control_word;
}

}  // namespace keepvault::platform
