#pragma once
// The fast step of reading: the text's leading digits against a 128-bit
// power of five, to the ext80's 64 bits. The method is Michael Eisel's, as
// Daniel Lemire published it for doubles ("Number parsing at a gigabyte per
// second", Software: Practice and Experience 51(8), 2021); here the product
// keeps 128 bits and an error bound, for a 64-bit significand.

#include <bit>
#include <cassert>
#include <cstdint>
#include <optional>

#include "value_text/nearest_ext80.h"
#include "value_text/powers_of_five.h"
#include "value_text/powers_of_ten.h"
#include "value_text/scaled_product.h"
#include "value_text/scan_value_text.h"
#include "value_text/wide_multiply.h"

namespace keepvault::value_text {

// digits * 10^q where it is an integer of one word, as most integers are:
// exact, with no product with a power; otherwise no value.
[[gnu::always_inline]] inline std::optional<TruncatedExt80> word_integer_ext80(std::uint64_t digits, int q) {
  if (q < 0 || q > static_cast<int>(word_digits_max)) return std::nullopt;
  const Uint128 integer = multiply_64x64(digits, power_of_ten[static_cast<std::size_t>(q)]);
  if (integer.high != 0) return std::nullopt;
  const int shift = std::countl_zero(integer.low);
  return TruncatedExt80{integer.low << shift, ext80_biased_exponent(-shift), Tail::zero};
}

// The ext80 nearest to digits * 10^-k, for digits != 0 and 1 <= k <=
// quotient_power_max, with the sign as ext80_sign gives it: one division of
// the digits by 5^k, the dividend shifted so that the quotient takes 64 bits.
// The remainder tells the rounding, and never a tie (5^k is odd). It rounds
// without a branch: whether it rounds up is known only when the division
// ends, too late for a guess that fails about every other text. Rounding up
// never carries out of 64 bits: the exact quotient falls short of 2^64 by a
// nonzero multiple of 2^j / 5^k, where 2^j, the scale of digits < 2^64 in the
// dividend, exceeds 5^k.
[[gnu::always_inline]] inline ext80::Ext80 nearest_quotient_ext80(std::uint64_t digits, int k, std::uint16_t sign) {
  assert(digits != 0 && k >= 1 && k <= quotient_power_max);
  const WordDivisor& power = power_of_five_divisor[static_cast<std::size_t>(k)];
  const int shift = std::countl_zero(digits);
  const std::uint64_t n = digits << shift;
  // n * 2^64 / divisor passes 2^64 where n >= divisor: then n * 2^63.
  const unsigned narrow = n >= power.divisor ? 1u : 0u;
  const WordQuotient d = divide({(n & narrow) << 63, n >> narrow}, power);
  const std::uint64_t kept = d.quotient + (d.remainder > power.divisor >> 1 ? 1u : 0u);
  assert(kept != 0);
  const int biased = ext80_biased_exponent(static_cast<int>(narrow) - k - shift - power_of_five_exponent(k) - 128);
  return {kept, static_cast<std::uint16_t>(sign | static_cast<unsigned>(biased))};
}

// The value digits * 10^q, truncated, for digits of at most 19 significant
// digits; no value where the product with the power leaves the rounding
// open, for the exact path. Precondition: digits != 0, 10^-4952 < value <
// 10^4933.
inline std::optional<TruncatedExt80> fast_truncated_ext80(std::uint64_t digits, int q) {
  assert(digits != 0);
  if (const std::optional<TruncatedExt80> integer = word_integer_ext80(digits, q)) return integer;
  return truncated_ext80(approximate_product(digits, q, q));
}

// The same for a longer mantissa, from its first 38 significant digits and
// whether a nonzero digit follows them.
inline std::optional<TruncatedExt80> fast_truncated_ext80(const LongMantissa& m) {
  if (m.digits_to_last_nonzero == 0) return fast_truncated_ext80(m.leading_digits, m.leading_power);
  // The first 38 digits, below 10^38 < 2^127.
  const Uint128 high = multiply_64x64(m.leading_digits, power_of_ten[m.following_count]);
  const std::uint64_t low = high.low + m.following_digits;
  const Uint128 n{low, high.high + (low < high.low ? 1u : 0u)};
  const int q = m.leading_power - static_cast<int>(m.following_count);
  if (n.high == 0) return truncated_ext80(approximate_product(n.low, q, q));
  return truncated_ext80(approximate_product(n, m.nonzero_beyond, q, q));
}

// Either of the two, for a scanned nonzero number within the range.
inline std::optional<TruncatedExt80> fast_truncated_ext80(const ScannedText& scanned) {
  assert(scanned.kind == ScannedText::Kind::number && scanned.significant_digits != 0);
  if (scanned.significant_digits <= word_digits_max) return fast_truncated_ext80(scanned.digits, scanned.digits_power);
  return fast_truncated_ext80(read_long_mantissa(scanned));
}

}  // namespace keepvault::value_text
