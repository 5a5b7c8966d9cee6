#include <cassert>

#include "value_text/big_unsigned.h"
#include "value_text/nearest_decimal.h"

namespace keepvault::value_text {
namespace {

// 1280 bits: enough for 2^53 * 5^341 (the smallest subnormal's scaling) and
// for 2^53 * 2^970 against 5^291 (the largest double's), with the 32 bits that
// the division's normalization adds.
using FormatBig = BigUnsigned<40>;

}  // namespace

Scaled18 scale_to_18_digits_exactly(std::uint64_t significand, int binary_exponent, int exponent) {
  const int s = 17 - exponent;  // x = significand * 2^binary_exponent * 5^s * 2^s
  const int shift = binary_exponent + s;
  Scaled18 x{};
  if (s >= 0) {
    FormatBig scaled(significand);
    scaled.multiply_power_of_five(static_cast<unsigned>(s));
    if (shift >= 0) {
      scaled.shift_left(static_cast<std::size_t>(shift));
      x = {scaled.bits_from(0), Tail::zero};
    } else {
      const auto drop = static_cast<std::size_t>(-shift);
      x = {scaled.bits_from(drop), scaled.tail_below(drop)};
    }
  } else {
    // A value of 10^18 or more: the shift is positive, the quotient below 10^18.
    assert(shift >= 0);
    FormatBig dividend(significand);
    dividend.shift_left(static_cast<std::size_t>(shift));
    FormatBig divisor(1);
    divisor.multiply_power_of_five(static_cast<unsigned>(-s));
    const QuotientWithTail q = divide_to_word(dividend, divisor);
    x = {q.quotient, q.tail};
  }
  assert(x.integer >= ten_to_17 && x.integer < 10 * ten_to_17);
  return x;
}

}  // namespace keepvault::value_text
