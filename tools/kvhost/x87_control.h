#pragma once
// The x87 control word of the calling thread: rounding control and exception
// masks, which the plug-in reads as the host's floating-point environment.

#include <cstdint>

#include "ext80/fp_environment.h"

namespace keepvault::tools {

// Every exception masked, 64-bit precision, rounding to nearest.
inline constexpr std::uint16_t default_x87_control_word = 0x037F;

inline std::uint16_t read_x87_control_word() {
  std::uint16_t cw = 0;
  asm volatile("fnstcw %0" : "=m"(cw));
  return cw;
}

// Clears pending conditions first: a flag left set would trap at the next x87
// instruction once its exception is unmasked.
inline void load_x87_control_word(std::uint16_t cw) {
  asm volatile("fnclex\n\tfldcw %0" : : "m"(cw));
}

// The control word for env, with 64-bit precision.
constexpr std::uint16_t x87_control_word(FpEnvironment env) {
  const unsigned masks = fp_all_conditions & ~static_cast<unsigned>(env.unmasked);
  return static_cast<std::uint16_t>(0x0340u | masks | (static_cast<unsigned>(env.rounding) << 10));
}

}  // namespace keepvault::tools
