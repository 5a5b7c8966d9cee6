#pragma once
// The last step of reading a number: a truncated binary value rounded to the
// nearest ext80, subnormals included, or no value beyond the largest finite.

#include <cassert>
#include <cstdint>
#include <optional>

#include "ext80/ext80.h"
#include "store/rounding_tail.h"

namespace keepvault {

// The ext80 nearest to (significand + tail) * 2^binary_exponent, ties to even.
// Precondition: the significand's top bit is set.
inline std::optional<ext80> nearest_ext80(bool negative, std::uint64_t significand,
                                          int binary_exponent, Tail tail) {
  assert((significand >> 63) != 0);
  constexpr std::uint64_t integer_bit = std::uint64_t{1} << 63;
  int biased = binary_exponent + 63 + ext80_exponent_bias;
  if (biased <= 0) {
    // Subnormal: the significand moves right to the place of exponent 1.
    const auto drop = static_cast<unsigned>(1 - biased);
    if (drop > 64) {
      tail = Tail::below_half;  // less than half of the smallest subnormal
      significand = 0;
    } else if (drop == 64) {
      tail = tail_after_dropping(significand, integer_bit, tail);
      significand = 0;
    } else {
      const std::uint64_t half = std::uint64_t{1} << (drop - 1);
      tail = tail_after_dropping(significand & ((half << 1) - 1), half, tail);
      significand >>= drop;
    }
    biased = 0;
  }
  if (rounds_up(tail, (significand & 1) != 0)) {
    ++significand;
    if (significand == 0) {  // carried out of 64 bits
      significand = integer_bit;
      ++biased;
    } else if (biased == 0 && significand == integer_bit) {
      biased = 1;  // rounded up to the smallest normal
    }
  }
  if (biased >= ext80_exponent_max) return std::nullopt;
  const auto sign = static_cast<std::uint16_t>(negative ? 0x8000u : 0u);
  return ext80{significand, static_cast<std::uint16_t>(sign | static_cast<unsigned>(biased))};
}

}  // namespace keepvault
