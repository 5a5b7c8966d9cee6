#include "ext80/to_int64.h"

#include <limits>

#include "ext80/round_significand.h"

namespace keepvault::ext80 {

Converted<std::int64_t> to_int64(Ext80 v, FpEnvironment env) {
  constexpr Converted<std::int64_t> indefinite{std::numeric_limits<std::int64_t>::min(), fp_invalid};
  switch (classify(v)) {
    case Ext80Class::zero:
      return {0, 0};
    case Ext80Class::denormal:
    case Ext80Class::pseudo_denormal:
    case Ext80Class::normal:
      break;
    default:
      return indefinite;
  }
  // v = significand * 2^(exponent - 63): the integer is the significand shifted
  // right by 63 - exponent bits and rounded.
  const int exponent = unbiased_exponent(v);
  if (exponent > 63) return indefinite;
  const bool negative = v.negative();
  const RoundedSignificand rounded =
      round_right_shift(v.significand, static_cast<unsigned>(63 - exponent), negative, env.rounding);
  constexpr std::uint64_t two_to_63 = std::uint64_t{1} << 63;
  if (rounded.magnitude > (negative ? two_to_63 : two_to_63 - 1)) return indefinite;
  // Modulo 2^64, so that a magnitude of 2^63 gives -2^63.
  const std::uint64_t twos_complement = negative ? 0 - rounded.magnitude : rounded.magnitude;
  return {static_cast<std::int64_t>(twos_complement), rounded.inexact ? fp_inexact : FpConditions{0}};
}

}  // namespace keepvault::ext80
