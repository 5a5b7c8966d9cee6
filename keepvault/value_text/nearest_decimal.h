#pragma once
// The leading decimal digits of a binary value, correctly rounded from its
// exact value: the digit generation of the value text.

#include <cstdint>

#include "value_text/rounding_tail.h"

namespace keepvault::value_text {

inline constexpr std::uint64_t ten_to_17 = 100'000'000'000'000'000;

struct Decimal18 {
  std::uint64_t digits;  // 10^17 <= digits < 10^18
  int exponent;          // the value is about digits * 10^(exponent - 17)
};

// The 18 significant digits of significand * 2^binary_exponent, rounded to
// nearest with ties to even on the exact value. Precondition:
// 0 < significand < 2^53 and -1074 <= binary_exponent <= 971, the range of a
// finite nonzero double.
Decimal18 nearest_18_digits(std::uint64_t significand, int binary_exponent);

struct Scaled18 {
  std::uint64_t integer;  // 10^17 <= integer < 10^18
  Tail tail;
};

// floor(significand * 2^binary_exponent * 10^(17 - exponent)) and its tail
// by exact big-integer arithmetic: for the values whose 18th digit the
// fast step leaves open. Precondition: as above, and exponent =
// floor(log10 value).
Scaled18 scale_to_18_digits_exactly(std::uint64_t significand, int binary_exponent, int exponent);

// The 18 digits of x rounded to nearest, ties to even; a carry to 10^18
// raises the exponent.
constexpr Decimal18 rounded_18_digits(Scaled18 x, int exponent) {
  std::uint64_t digits = x.integer;
  if (rounds_up(x.tail, (digits & 1) != 0)) ++digits;
  if (digits == 10 * ten_to_17) return {ten_to_17, exponent + 1};
  return {digits, exponent};
}

}  // namespace keepvault::value_text
