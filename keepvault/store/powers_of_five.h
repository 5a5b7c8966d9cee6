#pragma once
// Powers of five and their reciprocals as 128-bit words, made at compile
// time: the scale factors of the fast conversion paths.

#include <array>
#include <bit>
#include <cstdint>

#include "store/wide_multiply.h"

namespace keepvault {

// The fast paths scale by 5^j for 0 <= j <= short_power_max: 5^55 < 2^128.
inline constexpr unsigned short_power_max = 55;

namespace powers_of_five_detail {

constexpr Uint128 times_five(Uint128 v) {
  const Uint192 p = multiply_64x128(5, v);
  return {p.word[0], p.word[1]};
}

constexpr std::array<Uint128, short_power_max + 1> make_powers() {
  std::array<Uint128, short_power_max + 1> powers{};
  powers[0] = {1, 0};
  for (unsigned j = 1; j <= short_power_max; ++j) powers[j] = times_five(powers[j - 1]);
  return powers;
}

constexpr unsigned bit_length(Uint128 v) {
  return v.high != 0 ? 128 - static_cast<unsigned>(std::countl_zero(v.high))
                     : 64 - static_cast<unsigned>(std::countl_zero(v.low));
}

constexpr bool less(Uint128 a, Uint128 b) {
  return a.high != b.high ? a.high < b.high : a.low < b.low;
}

constexpr Uint128 minus(Uint128 a, Uint128 b) {
  return {a.low - b.low, a.high - b.high - (a.low < b.low ? 1u : 0u)};
}

// floor(2^(127 + bit_length(d)) / d) for d > 1 not a power of two: the
// quotient lies strictly between 2^127 and 2^128. Long division, one bit a step.
constexpr Uint128 scaled_reciprocal(Uint128 d) {
  Uint128 quotient{0, 0};
  Uint128 remainder{1, 0};
  for (unsigned step = 0; step < 127 + bit_length(d); ++step) {
    const bool carry = (remainder.high >> 63) != 0;  // the doubled remainder exceeds 128 bits
    remainder = {remainder.low << 1, (remainder.high << 1) | (remainder.low >> 63)};
    quotient = {quotient.low << 1, (quotient.high << 1) | (quotient.low >> 63)};
    if (carry || !less(remainder, d)) {
      remainder = minus(remainder, d);
      quotient.low |= 1;
    }
  }
  return quotient;
}

constexpr std::array<Uint128, short_power_max + 1> make_reciprocals() {
  const auto powers = make_powers();
  std::array<Uint128, short_power_max + 1> reciprocals{};
  for (unsigned k = 1; k <= short_power_max; ++k) reciprocals[k] = scaled_reciprocal(powers[k]);
  return reciprocals;
}

}  // namespace powers_of_five_detail

// 5^j exactly.
inline constexpr std::array<Uint128, short_power_max + 1> power_of_five =
    powers_of_five_detail::make_powers();

// The number of bits of 5^j.
constexpr unsigned power_of_five_bits(unsigned j) {
  return powers_of_five_detail::bit_length(power_of_five[j]);
}

// floor(2^(127 + power_of_five_bits(k)) / 5^k) for k >= 1 (entry 0 is unused):
// 5^-k scaled into (2^127, 2^128), too small by less than one unit.
inline constexpr std::array<Uint128, short_power_max + 1> reciprocal_of_five =
    powers_of_five_detail::make_reciprocals();

}  // namespace keepvault
