#pragma once
// The value of --fpu: a rounding mode, then the exceptions to unmask.

#include <cstdint>
#include <optional>
#include <string_view>

#include "ext80/fp_environment.h"

namespace keepvault::tools {

// "ROUNDING[,EXCEPTION...]": ROUNDING is nearest, down, up or zero; each
// EXCEPTION is invalid, denormal, zerodivide, overflow, underflow or inexact.
// No value for any other text.
std::optional<ext80::FpEnvironment> parse_fpu_option(std::string_view text);

// The x87 control word of a Calculate call under env: its rounding and
// masks, with 64-bit precision.
constexpr std::uint16_t x87_control_word(ext80::FpEnvironment env) {
  const unsigned masks = ext80::fp_all_conditions & ~static_cast<unsigned>(env.unmasked);
  return static_cast<std::uint16_t>(0x0340u | masks | (static_cast<unsigned>(env.rounding) << 10));
}

}  // namespace keepvault::tools
