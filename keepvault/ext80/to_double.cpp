#include "ext80/to_double.h"

#include <cassert>

#include "ext80/double_bits.h"
#include "ext80/round_significand.h"

namespace keepvault::ext80 {

namespace {

// The x87's default NaN ("real indefinite"): negative, quiet, no payload.
constexpr std::uint64_t double_default_nan = 0xFFF8'0000'0000'0000;
constexpr int double_min_exponent = -1022;  // of the smallest normal, 2^-1022

// A NaN keeps its sign and the top 52 of its 63 fraction bits.
constexpr std::uint64_t narrowed_nan(Ext80 v, std::uint64_t sign) {
  return sign | double_infinity | ((v.significand >> extra_significand_bits) & double_fraction_mask);
}

Converted<std::uint64_t> overflowed(bool negative, RoundingMode mode) {
  const std::uint64_t sign = negative ? double_sign_bit : 0;
  const bool to_infinity = mode == RoundingMode::to_nearest || directed_away_from_zero(mode, negative);
  return {sign | (to_infinity ? double_infinity : double_largest_finite), fp_overflow | fp_inexact};
}

// v nonzero and finite: of class normal, denormal or pseudo-denormal. Rounded
// once, to the double's precision at its exponent.
Converted<std::uint64_t> narrow_finite(Ext80 v, FpEnvironment env) {
  assert(classify(v) == Ext80Class::normal || classify(v) == Ext80Class::denormal ||
         classify(v) == Ext80Class::pseudo_denormal);
  const bool negative = v.negative();
  const std::uint64_t sign = negative ? double_sign_bit : 0;
  const int exponent = unbiased_exponent(v);
  if (exponent > double_exponent_bias) return overflowed(negative, env.rounding);
  if (exponent >= double_min_exponent) {
    const RoundedSignificand rounded = round_right_shift(v.significand, extra_significand_bits, negative, env.rounding);
    // A rounding carry to 2^53 moves into the exponent field by the addition,
    // up to infinity's exponent.
    const std::uint64_t bits =
        (static_cast<std::uint64_t>(exponent + double_exponent_bias - 1) << double_fraction_bits) + rounded.magnitude;
    if (bits >= double_infinity) return overflowed(negative, env.rounding);
    return {sign | bits, rounded.inexact ? fp_inexact : FpConditions{0}};
  }
  // Subnormal range: the result counts units of 2^-1074, and a carry to 2^52
  // is the smallest normal's bit pattern.
  const auto shift = static_cast<unsigned>(static_cast<int>(extra_significand_bits) + double_min_exponent - exponent);
  const RoundedSignificand rounded = round_right_shift(v.significand, shift, negative, env.rounding);
  // Tiny means below 2^-1022 after rounding to 53 bits with an unbounded
  // exponent, as the x87 decides it: just below 2^-1022, a value that rounds
  // up to 2^-1022 is not tiny.
  const bool reaches_smallest_normal =
      exponent == double_min_exponent - 1 &&
      round_right_shift(v.significand, extra_significand_bits, negative, env.rounding).magnitude ==
          2 * double_hidden_bit;
  const bool tiny = !reaches_smallest_normal;
  FpConditions raised = rounded.inexact ? fp_inexact : FpConditions{0};
  if ((env.unmasked & fp_underflow) != 0) {
    // Trapped, the x87 reports a tiny result with the underflow alone.
    if (tiny) raised = fp_underflow;
  } else if (tiny && rounded.inexact) {
    raised = static_cast<FpConditions>(raised | fp_underflow);
  }
  return {sign | rounded.magnitude, raised};
}

}  // namespace

Converted<std::uint64_t> to_double(Ext80 v, FpEnvironment env) {
  const std::uint64_t sign = v.negative() ? double_sign_bit : 0;
  switch (classify(v)) {
    case Ext80Class::zero:
      return {sign, 0};
    case Ext80Class::infinity:
      return {sign | double_infinity, 0};
    case Ext80Class::quiet_nan:
      return {narrowed_nan(v, sign), 0};
    case Ext80Class::signaling_nan:
      return {narrowed_nan(v, sign) | double_quiet_bit, fp_invalid};
    case Ext80Class::unnormal:
    case Ext80Class::pseudo_nan:
    case Ext80Class::pseudo_infinity:
      return {double_default_nan, fp_invalid};
    default:
      return narrow_finite(v, env);
  }
}

}  // namespace keepvault::ext80
