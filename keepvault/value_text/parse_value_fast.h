#pragma once
// The fast step of reading: the text's leading digits against a 128-bit
// power of five, in the manner of Eisel and Lemire, to the ext80's 64 bits.

#include <bit>
#include <cassert>
#include <cstdint>
#include <optional>

#include "value_text/nearest_ext80.h"
#include "value_text/powers_of_ten.h"
#include "value_text/scaled_product.h"
#include "value_text/value_text_grammar.h"
#include "value_text/wide_multiply.h"

namespace keepvault {

// The place of the text's value from the product of its first 19
// significant digits (of a longer text: its first 38, and whether a nonzero
// digit follows them) and a power of five; no value where the product leaves
// the rounding open, for the exact path. Precondition: a nonzero number with
// 10^-4952 < value < 10^4933.
inline std::optional<Ext80Place> fast_ext80_place(const ScannedText& scanned) {
  assert(scanned.kind == ScannedText::Kind::number && scanned.significant_digits != 0);
  if (scanned.up_to_last_nonzero == 0) {  // at most 19 significant digits before zeros
    const int q = scanned.leading_power;
    if (q >= 0 && q <= static_cast<int>(word_digits_max)) {
      // An integer of one word, as most are, needs no product with a power.
      const Uint128 integer = multiply_64x64(scanned.leading_digits, power_of_ten[static_cast<std::size_t>(q)]);
      if (integer.high == 0) {
        const int shift = std::countl_zero(integer.low);
        return ext80_place(integer.low << shift, -shift, Tail::zero);
      }
    }
    return ext80_place(approximate_product(scanned.leading_digits, q, q));
  }
  // The first 38 digits, below 10^38 < 2^127.
  const Uint128 high = multiply_64x64(scanned.leading_digits, power_of_ten[scanned.following_count]);
  const std::uint64_t low = high.low + scanned.following_digits;
  const Uint128 n{low, high.high + (low < high.low ? 1u : 0u)};
  const int q = scanned.leading_power - static_cast<int>(scanned.following_count);
  if (n.high == 0) return ext80_place(approximate_product(n.low, q, q));
  return ext80_place(approximate_product(n, scanned.nonzero_beyond, q, q));
}

}  // namespace keepvault
