/*
 * Reduces a scanned decimal text to its top 64 bits and a Tail for what lies below them, in big
 * integers throughout, so that no rounding is left open. Zeros at both ends of the digits are
 * trimmed first, which keeps the integer small; then the power of ten splits into a power of five,
 * multiplied in or divided by, and a power of two, which only moves the binary exponent.
 */
#include "value_text/parse_value_exact.h"

#include <cassert>

#include "value_text/big_unsigned.h"

namespace keepvault::value_text {
namespace {

// 16,640 bits hold 10^4933 (the overflow bound), exact_digits_max digits,
// and 5^exact_divisor_power_max with the 96 bits that the division adds.
using ParseBig = BigUnsigned<520>;

// value * 2^binary_exponent truncated to its top 64 bits; value > 0.
Truncated top_64_bits(const ParseBig& value, int binary_exponent) {
  const auto length = static_cast<int>(value.bit_length());
  if (length <= 64) {
    return {value.bits_from(0) << (64 - length), binary_exponent - (64 - length), Tail::zero};
  }
  const auto drop = static_cast<unsigned>(length - 64);
  return {value.bits_from(drop), binary_exponent + static_cast<int>(drop), value.tail_below(drop)};
}

ParseBig significant_digits_as_big(const DecimalValue& v) {
  ParseBig n;
  std::uint32_t chunk = 0;
  std::uint32_t chunk_scale = 1;
  for (std::size_t i = v.first; i < v.first + v.count; ++i) {
    chunk = chunk * 10 + static_cast<std::uint32_t>(v.digits[i] - '0');
    // Nine digits, at most 999'999'999, fit 32 bits, so the big integer is multiplied once per
    // nine digits.
    chunk_scale *= 10;
    if (chunk_scale == 1'000'000'000) {
      n.multiply_add(chunk_scale, chunk);
      chunk = 0;
      chunk_scale = 1;
    }
  }
  if (chunk_scale != 1) n.multiply_add(chunk_scale, chunk);
  return n;
}

}  // namespace

DecimalValue decimal_value(const ScannedText& scanned) {
  DecimalValue v{MantissaDigits(scanned.integer_digits, scanned.fraction_digits)};
  const std::size_t size = v.digits.size();
  while (v.first < size && v.digits[v.first] == '0') ++v.first;
  if (v.first == size) return v;
  std::size_t end = size;
  while (v.digits[end - 1] == '0') --end;
  v.count = end - v.first;
  // 12.3400 keeps 1234 and drops two zeros: 0 - 4 + 2 gives 10^-2.
  v.power_of_ten = scanned.exponent - static_cast<int>(scanned.fraction_digits.size()) + static_cast<int>(size - end);
  return v;
}

Truncated truncate_exactly(const DecimalValue& v) {
  assert(v.count > 0 && v.count <= exact_digits_max && v.power_of_ten >= -exact_divisor_power_max);
  ParseBig n = significant_digits_as_big(v);
  if (v.power_of_ten >= 0) {
    n.multiply_power_of_five(static_cast<unsigned>(v.power_of_ten));
    return top_64_bits(n, v.power_of_ten);
  }
  // n / 5^k * 2^-k: scale n or 5^k by a power of two so that the quotient
  // has 64 bits.
  const auto k = static_cast<unsigned>(-v.power_of_ten);
  ParseBig divisor(1);
  divisor.multiply_power_of_five(k);
  // The bit lengths fix the quotient only to 63 or 64 bits; the comparison below settles which.
  // For 0.1, 2^65 / 5 is below 2^63, so scale becomes 66 and the exponent -66 - 1 = -67.
  int scale = 63 - (static_cast<int>(n.bit_length()) - static_cast<int>(divisor.bit_length()));
  if (scale >= 0) {
    n.shift_left(static_cast<std::size_t>(scale));
  } else {
    divisor.shift_left(static_cast<std::size_t>(-scale));
  }
  ParseBig least_dividend = divisor;  // the dividend of the smallest 64-bit quotient
  least_dividend.shift_left(63);
  if (compare(n, least_dividend) < 0) {
    n.shift_left(1);
    ++scale;
  }
  const QuotientWithTail q = divide_to_word(n, divisor);
  return {q.quotient, -scale - static_cast<int>(k), q.tail};
}

}  // namespace keepvault::value_text
