#pragma once
// 5^q to 128 bits for every power of ten that the value text scales by
// (10^q = 5^q * 2^q): a table made at compile time with exact integer
// arithmetic (powers_of_five.cpp), and for the far ends of the ext80 range
// the product of two of its entries.

#include <array>
#include <bit>
#include <cstdint>

#include "value_text/wide_multiply.h"

namespace keepvault::value_text {

// 5^q is in the table for |q| <= power_table_max: every scaling of a double
// to its 18 digits (q from -291 to 342) and of the digits of a text within
// the double range.
inline constexpr int power_table_max = 384;
// Beyond it, 5^q = 5^(coarse_power_step * k) * 5^r with |r| <= power_table_max.
inline constexpr int coarse_power_step = 2 * power_table_max;
inline constexpr int coarse_power_count = 7;  // k from -7 to 7
inline constexpr int power_of_five_max = coarse_power_step * coarse_power_count + power_table_max;
// 5^q < 2^128 for q <= 55: those entries are exact.
inline constexpr int exact_power_max = 55;

// floor(2^(127 - exponent) * 5^q) for q = -power_table_max .. power_table_max,
// entry q + power_table_max, where exponent = power_of_five_exponent(q): the
// significand of 5^q scaled into [2^127, 2^128), truncated.
extern const std::array<Uint128, 2 * power_table_max + 1> power_of_five_table;

// floor(q * log2(5)) - 127 for |q| <= power_of_five_max: the binary exponent
// of the table's entry. The multiplier is log2(5) * 2^32; the table's making
// checks it against exact bit lengths.
constexpr int power_of_five_exponent(int q) { return static_cast<int>((std::int64_t{q} * 9'972'605'231) >> 32) - 127; }

// 5^k < 2^63 for k <= quotient_power_max: a divisor of one word, shifted so
// that its top bit is set. Its exponent is power_of_five_exponent(k) + 64.
inline constexpr int quotient_power_max = 27;
inline constexpr std::array<WordDivisor, quotient_power_max + 1> power_of_five_divisor = [] {
  std::array<WordDivisor, quotient_power_max + 1> divisors{};
  std::uint64_t power = 1;
  for (WordDivisor& d : divisors) {
    d = word_divisor(power << std::countl_zero(power));
    power *= 5;
  }
  return divisors;
}();

struct ScaledPower {
  Uint128 significand;  // 2^127 <= significand < 2^128
  int exponent;
  // 5^q lies in [significand, significand + error) * 2^exponent; error 0:
  // 5^q is exactly significand * 2^exponent.
  std::uint64_t error;
};

// 5^q through the coarse table; |q| > power_table_max.
ScaledPower composed_power_of_five(int q);

// 5^q for |q| <= power_of_five_max.
inline ScaledPower scaled_power_of_five(int q) {
  if (q < -power_table_max || q > power_table_max) return composed_power_of_five(q);
  const bool exact = q >= 0 && q <= exact_power_max;
  // Word by word: a copy of the entry whole goes through a vector register
  // and the stack, whose halves the processor then forwards late.
  const Uint128& entry = power_of_five_table[static_cast<std::size_t>(q + power_table_max)];
  return {Uint128{entry.low, entry.high}, power_of_five_exponent(q), exact ? 0u : 1u};
}

}  // namespace keepvault::value_text
