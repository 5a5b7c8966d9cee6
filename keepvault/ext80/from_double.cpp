#include "ext80/from_double.h"

#include <bit>

#include "ext80/double_bits.h"

namespace keepvault::ext80 {

namespace {
constexpr std::uint64_t integer_bit = std::uint64_t{1} << 63;
}  // namespace

Ext80 from_double(std::uint64_t double_bits) {
  const auto sign = static_cast<std::uint16_t>((double_bits >> 48) & 0x8000u);
  const auto exponent = static_cast<int>(double_biased_exponent(double_bits));
  const std::uint64_t fraction = double_bits & double_fraction_mask;
  if (exponent == double_exponent_max) {
    // Infinity and NaNs: the fraction, quiet bit and payload, moves up unchanged.
    return {integer_bit | (fraction << extra_significand_bits), static_cast<std::uint16_t>(sign | exponent_max)};
  }
  if (exponent == 0) {
    if (fraction == 0) return {0, sign};
    // A subnormal, fraction * 2^-1074, becomes normal: its leading one moves to
    // the integer bit, and the exponent drops by as many places.
    const int leading_zeros = std::countl_zero(fraction);
    const int biased = exponent_bias + 63 - leading_zeros - 1074;
    return {fraction << leading_zeros, static_cast<std::uint16_t>(sign | biased)};
  }
  const int biased = exponent - double_exponent_bias + exponent_bias;
  return {integer_bit | (fraction << extra_significand_bits), static_cast<std::uint16_t>(sign | biased)};
}

}  // namespace keepvault::ext80
