#include "store/nearest_decimal.h"

#include <bit>
#include <cassert>

#include "store/big_unsigned.h"
#include "store/powers_of_five.h"
#include "store/rounding_tail.h"
#include "store/wide_multiply.h"

namespace keepvault {
namespace {

// 1280 bits: enough for 2^53 * 5^341 (the smallest subnormal's scaling) and
// for 2^53 * 2^970 against 5^291 (the largest double's), with the 32 bits that
// the division's normalization adds.
using FormatBig = BigUnsigned<40>;

struct Truncated {
  std::uint64_t integer;  // floor of the scaled value; below 10^19
  Tail tail;
};

// floor(m * 2^shift) for m below 2^192 and its tail; the result fits a word.
Truncated shift_192(Uint192 m, int shift) {
  if (shift >= 0) {
    assert(shift < 64 && m.bit_length() + static_cast<unsigned>(shift) <= 64);
    return {m.word[0] << shift, Tail::zero};
  }
  const unsigned drop = static_cast<unsigned>(-shift);
  assert(drop < 192);
  return {m.bits_from(drop), m.tail_below(drop)};
}

// floor(m * 2^shift) for a value below 10^-38, whose shift is always negative.
Truncated shift_big(const FormatBig& m, int shift) {
  assert(shift < 0);
  const auto drop = static_cast<std::size_t>(-shift);
  return {m.bits_from(drop), m.tail_below(drop)};
}

// floor(m * 2^e / 10^s), with 10^s = 5^s * 2^s, and its tail.
Truncated scale_by_power_of_ten(std::uint64_t m, int e, int s) {
  if (s <= 0) {
    const auto j = static_cast<unsigned>(-s);
    if (j <= short_power_max) return shift_192(multiply_64x128(m, power_of_five[j]), e - s);
    FormatBig scaled(m);
    scaled.multiply_power_of_five(j);
    return shift_big(scaled, e - s);
  }
  // A value of 10^17 or more: e - s is not negative, the quotient is below 10^19.
  assert(e >= s);
  FormatBig dividend(m);
  dividend.shift_left(static_cast<std::size_t>(e - s));
  FormatBig divisor(1);
  divisor.multiply_power_of_five(static_cast<unsigned>(s));
  const QuotientWithTail q = divide_to_word(dividend, divisor);
  return {q.quotient, q.tail};
}

}  // namespace

Decimal18 nearest_18_digits(std::uint64_t significand, int binary_exponent) {
  assert(significand > 0 && significand < (std::uint64_t{1} << 53));
  assert(binary_exponent >= -1074 && binary_exponent <= 971);
  // floor(log2 value), then floor(log10 value) or one less: 78913 / 2^18 is
  // log10(2) closely enough for every exponent of a double.
  const int log2_value = binary_exponent + static_cast<int>(std::bit_width(significand)) - 1;
  int exponent = (log2_value * 78913) >> 18;
  Truncated t = scale_by_power_of_ten(significand, binary_exponent, exponent - 17);
  if (t.integer >= 10 * ten_to_17) {  // the estimate was one low: drop one more digit
    t.tail = tail_after_dropping(t.integer % 10, 5, t.tail);
    t.integer /= 10;
    ++exponent;
  }
  if (rounds_up(t.tail, (t.integer & 1) != 0)) ++t.integer;
  if (t.integer == 10 * ten_to_17) {
    t.integer = ten_to_17;
    ++exponent;
  }
  return {t.integer, exponent};
}

}  // namespace keepvault
