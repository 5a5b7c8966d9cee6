#pragma once
// Whether a strobe is high: strictly above 2.5 at its full 80-bit precision.

#include "ext80/ext80.h"

namespace keepvault::boundary {

inline constexpr ext80::Ext80 HighThreshold{0xA000'0000'0000'0000ull, 0x4000};  // 2.5

// Integer code on the 10 bytes, so that no pattern can trap. NaNs and the
// encodings the x87 does not support are not high; +infinity is.
constexpr bool is_high(ext80::Ext80 v) {
  // Negative values, and every encoding without the integer bit (zero,
  // denormals, unnormals, pseudo-NaNs, pseudo-infinities), are not high.
  if (v.negative() || !v.integer_bit()) return false;
  if (v.biased_exponent() == ext80::exponent_max) return v.significand == 0x8000'0000'0000'0000ull;
  return v.sign_exponent > HighThreshold.sign_exponent ||
         (v.sign_exponent == HighThreshold.sign_exponent && v.significand > HighThreshold.significand);
}

}  // namespace keepvault::boundary
