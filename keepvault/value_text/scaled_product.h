#pragma once
// n * 5^q to 128 bits with a bound on its error, and the truncation that
// this decides: the fast step of both conversions. FormatValue scales a
// double's significand to its 18 digits, ParseValue a text's digits to the
// ext80's 64 bits. Where the bound leaves the rounding open (a tie or a
// near-tie), the caller takes its exact path.

#include <bit>
#include <cassert>
#include <cstdint>
#include <optional>

#include "value_text/powers_of_five.h"
#include "value_text/rounding_tail.h"
#include "value_text/wide_multiply.h"

namespace keepvault::value_text {

// A = top * 2^64 + fraction, the product's leading 128 bits.
struct Approximation {
  std::uint64_t top;       // bit 63 set
  std::uint64_t fraction;  // the 64 bits below top
  bool sticky;             // for an exact A: whether the product has bits below fraction
  // The exact product lies in [A, A + error), in units of fraction's lowest
  // bit; 0 when A and sticky are exact.
  std::uint64_t error;
  int exponent;  // the product is about (top + fraction / 2^64) * 2^exponent
};

// n * 5^q * 2^e for 0 < n < 2^64 and |q| <= power_of_five_max.
[[gnu::always_inline]] inline Approximation approximate_product(std::uint64_t n, int q, int e) {
  assert(n != 0);
  const ScaledPower power = scaled_power_of_five(q);
  const int shift = std::countl_zero(n);
  const Uint192 p = multiply_64x128(n << shift, power.significand);  // in [2^190, 2^192)
  // Shifted left by one where the top bit is clear, without a branch: it is
  // so for about half of all products.
  const std::uint64_t lost = (p.word[2] >> 63) ^ 1;
  Approximation a{p.word[2] << lost | (p.word[1] >> 63 & lost), p.word[1] << lost | (p.word[0] >> 63 & lost),
                  (p.word[0] << lost) != 0, 0, power.exponent + e - shift + 128 - static_cast<int>(lost)};
  // The power's error times n < 2^64 is below power.error units of bit 64;
  // one more for the bits below fraction.
  if (power.error != 0) a.error = (power.error << lost) + 1;
  return a;
}

// n * 5^q * 2^e for 2^64 <= n < 2^128 and |q| <= power_of_five_max.
// truncated: n is the leading part of a longer significand, which lies
// strictly between n and n + 1; then n >= 2^120, so that the error stays small.
inline Approximation approximate_product(Uint128 n, bool truncated, int q, int e) {
  assert(n.high != 0 && (!truncated || n.high >> 56 != 0));
  const ScaledPower power = scaled_power_of_five(q);
  const int shift = std::countl_zero(n.high);
  const Uint128 normalized{n.low << shift, shift == 0 ? n.high : n.high << shift | n.low >> (64 - shift)};
  const Uint256 p = multiply_128x128(normalized, power.significand);  // in [2^254, 2^256)
  const unsigned top_bit = static_cast<unsigned>(p.word[3] >> 63);
  const unsigned lost = 1 - top_bit;  // the normalization's shift
  Approximation a{p.word[3], p.word[2], (p.word[1] | p.word[0]) != 0, 0, power.exponent + e - shift + 192};
  if (lost != 0) {
    a.top = p.word[3] << 1 | p.word[2] >> 63;
    a.fraction = p.word[2] << 1 | p.word[1] >> 63;
    a.sticky = ((p.word[1] << 1) | p.word[0]) != 0;
    --a.exponent;
  }
  // The power's error times n < 2^128 is below power.error units of bit
  // 128; the significand's part beyond n adds a little more than 5^q's
  // significand at n's lowest place (2^shift units of bit 128); two more for
  // that little and for the bits below fraction.
  if (power.error != 0 || truncated) {
    a.error = ((power.error + (truncated ? std::uint64_t{1} << shift : 0)) << lost) + 2;
  }
  return a;
}

// floor(A / 2^place) and what it drops, as a tail.
struct Truncation {
  std::uint64_t kept;
  Tail tail;
};

// A truncated at bit place (64 <= place < 128), or no value where the
// error bound leaves open on which side of the half point below kept the
// exact product lies. Everywhere else, nearest rounding of the exact product
// and of A agree.
inline std::optional<Truncation> truncate_at(const Approximation& a, unsigned place) {
  assert(place >= 64 && place < 128);
  const unsigned in_top = place - 64;  // bits of top that are dropped
  const std::uint64_t kept = in_top == 0 ? a.top : a.top >> in_top;
  // The dropped part, rest_high * 2^64 + a.fraction, against the half point.
  const std::uint64_t rest_high = in_top == 0 ? 0 : a.top & ((std::uint64_t{1} << in_top) - 1);
  const std::uint64_t half_high = in_top == 0 ? 0 : std::uint64_t{1} << (in_top - 1);
  const std::uint64_t half_low = in_top == 0 ? std::uint64_t{1} << 63 : 0;
  const int against_half = rest_high != half_high   ? (rest_high < half_high ? -1 : 1)
                           : a.fraction != half_low ? (a.fraction < half_low ? -1 : 1)
                                                    : 0;
  if (a.error == 0) {
    if (against_half > 0) return Truncation{kept, Tail::above_half};
    if (against_half == 0) return Truncation{kept, a.sticky ? Tail::above_half : Tail::half};
    const bool nothing_dropped = rest_high == 0 && a.fraction == 0 && !a.sticky;
    return Truncation{kept, nothing_dropped ? Tail::zero : Tail::below_half};
  }
  if (against_half > 0) return Truncation{kept, Tail::above_half};
  // Below or at the half point: open when A + error passes it, that is when
  // the dropped part exceeds half - error (half >= 2^63 > error).
  const std::uint64_t low_bound = half_low - a.error;
  const std::uint64_t low_bound_high = half_high - (half_low < a.error ? 1u : 0u);
  const bool open = rest_high != low_bound_high ? rest_high > low_bound_high : a.fraction > low_bound;
  if (open) return std::nullopt;
  return Truncation{kept, Tail::below_half};
}

}  // namespace keepvault::value_text
