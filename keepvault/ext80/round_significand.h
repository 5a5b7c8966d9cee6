#pragma once
// Rounding a significand to fewer bits in one of the x87's rounding modes, in
// integer code: the step that the integer and the double conversions share.

#include <cstdint>

#include "ext80/ext80.h"
#include "ext80/fp_environment.h"

namespace keepvault::ext80 {

// Whether a directed mode takes a value of this sign away from zero: upward
// does so for positive values, downward for negative ones.
constexpr bool directed_away_from_zero(RoundingMode mode, bool negative) {
  return negative ? mode == RoundingMode::downward : mode == RoundingMode::upward;
}

struct RoundedSignificand {
  std::uint64_t magnitude;  // at most 2^(64 - shift), or the significand when shift is 0
  bool inexact;             // the dropped bits were not all zero
};

// Rounds significand / 2^shift to an integer in mode, for a value of the given
// sign (the magnitude is rounded, the sign chooses the direction of the directed
// modes). Any shift is allowed: from 64 on, every bit is dropped.
constexpr RoundedSignificand round_right_shift(std::uint64_t significand, unsigned shift, bool negative,
                                               RoundingMode mode) {
  if (shift == 0) return {significand, false};
  std::uint64_t kept = 0;
  std::uint64_t dropped = significand;
  std::uint64_t half = 0;  // 0 when half a unit is beyond every dropped bit
  if (shift < 64) {
    kept = significand >> shift;
    dropped = significand & ((std::uint64_t{1} << shift) - 1);
    half = std::uint64_t{1} << (shift - 1);
  } else if (shift == 64) {
    half = std::uint64_t{1} << 63;
  }
  if (dropped == 0) return {kept, false};
  bool up = false;
  switch (mode) {
    case RoundingMode::to_nearest:
      up = half != 0 && (dropped > half || (dropped == half && (kept & 1) != 0));
      break;
    case RoundingMode::toward_zero:
      break;
    case RoundingMode::downward:
    case RoundingMode::upward:
      up = directed_away_from_zero(mode, negative);
      break;
  }
  return {kept + (up ? 1u : 0u), true};
}

// The exponent of the integer bit's place, unbiased: a denormal or
// pseudo-denormal (biased exponent 0) has the place of biased exponent 1.
constexpr int unbiased_exponent(Ext80 v) {
  const int biased = v.biased_exponent() == 0 ? 1 : v.biased_exponent();
  return biased - exponent_bias;
}

}  // namespace keepvault::ext80
