#pragma once
// The last step of reading a number: a binary value, truncated exactly or
// approximated by the fast step, rounded to the nearest ext80, subnormals
// included, or no value beyond the largest finite.

#include <cassert>
#include <cstdint>
#include <optional>

#include "ext80/ext80.h"
#include "value_text/rounding_tail.h"
#include "value_text/scaled_product.h"

namespace keepvault::value_text {

// A value truncated at the ext80's last place: kept (below 2^63 for a
// subnormal), its biased exponent (0 for a subnormal), and what was dropped.
struct TruncatedExt80 {
  std::uint64_t kept;
  int biased;
  Tail tail;
};

// The biased exponent of a value whose leading bit is worth 2^(binary_exponent + 63).
constexpr int ext80_biased_exponent(int binary_exponent) { return binary_exponent + 63 + ext80::exponent_bias; }

// The bits a subnormal drops below a 64-bit significand: its last place is
// that of exponent 1.
constexpr unsigned ext80_subnormal_drop(int biased) { return biased <= 0 ? static_cast<unsigned>(1 - biased) : 0; }

// The place of (significand + tail) * 2^binary_exponent, exactly.
// Precondition: the significand's top bit is set.
constexpr TruncatedExt80 truncated_ext80(std::uint64_t significand, int binary_exponent, Tail tail) {
  assert((significand >> 63) != 0);
  const int biased = ext80_biased_exponent(binary_exponent);
  const unsigned drop = ext80_subnormal_drop(biased);
  if (drop == 0) return {significand, biased, tail};
  if (drop > 64) return {0, 0, Tail::below_half};  // less than half of the smallest subnormal
  if (drop == 64) return {0, 0, tail_after_dropping(significand, std::uint64_t{1} << 63, tail)};
  const std::uint64_t half = std::uint64_t{1} << (drop - 1);
  return {significand >> drop, 0, tail_after_dropping(significand & ((half << 1) - 1), half, tail)};
}

// The place of an approximated value, where its error bound decides the
// rounding; no value where it does not, or for the smallest subnormals.
inline std::optional<TruncatedExt80> truncated_ext80(const Approximation& a) {
  const int biased = ext80_biased_exponent(a.exponent);
  const unsigned drop = ext80_subnormal_drop(biased);
  if (drop >= 64) return std::nullopt;
  const std::optional<Truncation> t = truncate_at(a, 64 + drop);
  if (!t) return std::nullopt;
  return TruncatedExt80{t->kept, drop == 0 ? biased : 0, t->tail};
}

// The same for a value known to be normal: the last place is the 64th bit.
[[gnu::always_inline]] inline std::optional<TruncatedExt80> truncated_normal_ext80(const Approximation& a) {
  const std::optional<Truncation> t = truncate_at(a, 64);
  if (!t) return std::nullopt;
  return TruncatedExt80{t->kept, ext80_biased_exponent(a.exponent), t->tail};
}

// The sign bit of an ext80's top half, from 1 for negative or 0.
constexpr std::uint16_t ext80_sign(unsigned negative) { return static_cast<std::uint16_t>(negative << 15); }

// Rounds to nearest with ties to even; `sign` as ext80_sign gives it (a
// word, not a bool: kept aside while the value is made, a byte would be
// stored and a word loaded back, which the processor cannot forward).
[[gnu::always_inline]] inline std::optional<ext80::Ext80> round_to_ext80(std::uint16_t sign, TruncatedExt80 p) {
  constexpr std::uint64_t integer_bit = std::uint64_t{1} << 63;
  if (rounds_up(p.tail, (p.kept & 1) != 0)) {
    ++p.kept;
    if (p.kept == 0) {  // carried out of 64 bits
      p.kept = integer_bit;
      ++p.biased;
    } else if (p.biased == 0 && p.kept == integer_bit) {
      p.biased = 1;  // rounded up to the smallest normal
    }
  }
  if (p.biased >= ext80::exponent_max) return std::nullopt;
  return ext80::Ext80{p.kept, static_cast<std::uint16_t>(sign | static_cast<unsigned>(p.biased))};
}

// The ext80 nearest to (significand + tail) * 2^binary_exponent, ties to even.
// Precondition: the significand's top bit is set.
inline std::optional<ext80::Ext80> nearest_ext80(bool negative, std::uint64_t significand, int binary_exponent,
                                                 Tail tail) {
  return round_to_ext80(ext80_sign(negative), truncated_ext80(significand, binary_exponent, tail));
}

}  // namespace keepvault::value_text
