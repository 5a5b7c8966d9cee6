#pragma once
// Powers of five and their reciprocals as 128-bit words, made at compile
// time: the scale factors of the fast conversion paths.

#include <array>
#include <bit>
#include <cstdint>
#include <optional>

#include "store/wide_multiply.h"

namespace keepvault {

// The fast paths scale by 5^j for 0 <= j <= short_power_max: 5^55 < 2^128.
inline constexpr unsigned short_power_max = 55;
// 5^27 < 2^64.
inline constexpr unsigned word_power_max = 27;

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

// The inverse of an odd number modulo 2^64, by Newton's iteration: each step
// doubles the number of correct low bits, from the 3 that odd * odd gives.
constexpr std::uint64_t inverse_modulo_2_64(std::uint64_t odd) {
  std::uint64_t inverse = odd;
  for (int step = 0; step < 5; ++step) inverse *= 2 - odd * inverse;
  return inverse;
}

struct Divisibility {
  std::uint64_t inverse;           // of 5^k modulo 2^64
  std::uint64_t largest_quotient;  // (2^64 - 1) / 5^k
};

constexpr std::array<Divisibility, word_power_max + 1> make_divisibility() {
  const auto powers = make_powers();
  std::array<Divisibility, word_power_max + 1> table{};
  for (unsigned k = 0; k <= word_power_max; ++k) {
    table[k] = {inverse_modulo_2_64(powers[k].low), ~std::uint64_t{0} / powers[k].low};
  }
  return table;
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

// n / 5^k when 5^k divides n, for k <= word_power_max, without a division:
// n times the inverse of 5^k modulo 2^64 is at most (2^64 - 1) / 5^k exactly
// for the multiples of 5^k, and is then their quotient.
inline constexpr auto five_power_divisibility = powers_of_five_detail::make_divisibility();

constexpr std::optional<std::uint64_t> exact_quotient_by_five_power(std::uint64_t n, unsigned k) {
  const std::uint64_t quotient = n * five_power_divisibility[k].inverse;
  if (quotient > five_power_divisibility[k].largest_quotient) return std::nullopt;
  return quotient;
}

}  // namespace keepvault
